// trellow --csv FILE, the real program run offscreen: the file follows the
// history while the window is open, and a path that cannot be written is
// said before any window opens.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// The program with a private home, so no test run touches the user's
// settings, and without a display.
void Prepare(QProcess& process, const QTemporaryDir& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(TRELLOW_PATH));
}

TEST(TrellowCsv, TheFileFollowsTheHistoryWhileTheWindowIsOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strCsv = dir.filePath(QStringLiteral("history.csv"));
    QProcess process;
    Prepare(process, dir);
    process.setArguments({QStringLiteral("--csv"), strCsv});
    process.start();
    ASSERT_TRUE(process.waitForStarted(10000));

    // The first poll lists every running process, this test among them; the
    // next save puts them in the file.
    const QByteArray ownRow = QByteArray::number(QCoreApplication::applicationPid()) + ',';
    QByteArray content;
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        QFile file(strCsv);
        if (file.open(QIODevice::ReadOnly)) {
            content = file.readAll();
            if (content.contains("\r\n" + ownRow)) {
                break;
            }
        }
        process.waitForFinished(100);
    }
    EXPECT_TRUE(content.startsWith("PID,Filename,Start,End\r\n")) << content.left(200).data();
    EXPECT_TRUE(content.contains("\r\n" + ownRow)) << "this test's own row";
    EXPECT_EQ(process.state(), QProcess::Running);
    process.kill();
    process.waitForFinished(10000);
}

TEST(TrellowCsv, AFileThatCannotBeWrittenIsSaidAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess process;
    Prepare(process, dir);
    process.setArguments(
        {QStringLiteral("--csv"), dir.filePath(QStringLiteral("missing/history.csv"))});
    process.start();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QByteArray error = process.readAllStandardError();
    EXPECT_TRUE(error.contains("trellow: --csv: cannot write")) << error.data();
    EXPECT_TRUE(error.contains("No such file or directory")) << error.data();
}

TEST(TrellowCsv, AnUnknownArgumentIsAUsageError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess process;
    Prepare(process, dir);
    process.setArguments({QStringLiteral("--bogus")});
    process.start();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardError().contains("--bogus"));
}

}  // namespace
