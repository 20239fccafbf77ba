#include <gtest/gtest.h>

#include <cstdlib>
#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// GUI tests need one QApplication for the whole run; without a display they
// use Qt's offscreen platform. Settings go to a folder of this run, never to
// the user's own.
int main(int argc, char** argv) {
    if (getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid()) {
        return 1;
    }
    for (const QSettings::Format eFormat : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(eFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(eFormat, QSettings::SystemScope, settingsDir.path());
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
