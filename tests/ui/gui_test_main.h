#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QTest>

#include "ui/lumbra_app.h"

// The main() of a window test: the process prepared as the program prepares
// it, a Russian locale for the whole suite (the operators' own) with Qt's
// catalogue for it, then QtTest.
#define LUMBRA_GUI_TEST_MAIN(TestClass)                    \
    int main(int argc, char** argv) {                      \
        setenv("LOCPATH", LUMBRA_TEST_LOCPATH, 1);         \
        setenv("LANG", "ru_RU.UTF-8", 1);                  \
        unsetenv("LC_ALL");                                \
        unsetenv("LANGUAGE");                              \
        lumbra::CLumbraApp::PrepareProcess();              \
        QApplication application(argc, argv);              \
        lumbra::CLumbraApp::UseUserLanguage();             \
        QApplication::setAttribute(Qt::AA_Use96Dpi, true); \
        TestClass test;                                    \
        return QTest::qExec(&test, argc, argv);            \
    }
