// Runs the window tests inside one QApplication, on Qt's offscreen platform
// unless QT_QPA_PLATFORM names another, and at the scale factor the program
// is built with, if any.

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#ifdef WINDOW_TEST_SCALE_FACTOR
    // Every window of the program at this device pixel ratio.
    setenv("QT_SCALE_FACTOR", WINDOW_TEST_SCALE_FACTOR, 1);
#endif
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
