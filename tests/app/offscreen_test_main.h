// The main function of each window test program: the offscreen platform (no display needed),
// then the same theme as the program, then the test class.
#pragma once

#include "light_grey_theme.h"

#include <QApplication>
#include <QTest>

// The platform is chosen here as well as in the test's environment, so that a test program also
// runs without a display when started by hand, outside CTest.
#define TRANCHETTE_OFFSCREEN_TEST_MAIN(TestClass)                                                  \
    int main(int argc, char* argv[]) {                                                             \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QApplication app(argc, argv);                                                              \
        apply_light_grey_theme();                                                                  \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
