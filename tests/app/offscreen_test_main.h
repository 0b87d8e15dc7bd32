// The main function of each window test program: the offscreen platform (no display needed),
// then the same theme as the program, then the test class.
#pragma once

#include "app/light_grey_theme.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The platform is chosen here as well as in the test's environment, so that a test program also
// runs without a display when started by hand, outside CTest. What the window remembers (the
// choosers' folders) goes to a folder of the test's own, never to the user's settings.
#define TRANCHETTE_OFFSCREEN_TEST_MAIN(TestClass)                                                  \
    int main(int argc, char* argv[]) {                                                             \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QStandardPaths::setTestModeEnabled(true);                                                  \
        QTemporaryDir settings_dir;                                                                \
        if (!settings_dir.isValid()) {                                                             \
            return 1;                                                                              \
        }                                                                                          \
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());       \
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());    \
        QApplication app(argc, argv);                                                              \
        tranchette::app::apply_light_grey_theme();                                                 \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
