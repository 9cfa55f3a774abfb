// The entry of a test program: the application object as the program has it,
// then the test class.
#pragma once

#include "application.h"
#include "version.h"

#include <QTest>

#define PAIRPAD_TEST_MAIN(TestClass)            \
    int main(int argc, char **argv)             \
    {                                           \
        TApplication application(argc, argv);   \
        Application->SetTitle(PAIRPAD_TITLE);   \
        TestClass test;                         \
        return QTest::qExec(&test, argc, argv); \
    }
