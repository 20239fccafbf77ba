#include <gtest/gtest.h>

#include <cstdlib>
#include <QApplication>

// GUI tests need one QApplication for the whole run; without a display they
// use Qt's offscreen platform.
int main(int argc, char** argv) {
    if (getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
