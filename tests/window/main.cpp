#include <QApplication>

#include <gtest/gtest.h>

// The widgets need an application object; listing the tests does not, so
// ctest can list them on a machine without any display.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // A forked child would share the Qt threads' state; re-running is safe.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
