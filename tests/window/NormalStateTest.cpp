/*
 * Checks that the viewer window keeps its fixed 800 x 600 normal state against the window system.
 * A parameterised test feeds toolkit log lines to readConfigureLine and compares the size and
 * states it reads. Two further tests show a real window, then resize its native window or set it
 * maximized or full screen, and wait for the window to return to 800 x 600 with no state.
 * showAndWait shows the window before either test drives it; its ASSERT ends only the helper, so a
 * window that is never exposed still lets the test go on to its own waits.
 */
#include "ConfigureNotice.h"
#include "DranelWindow.h"
#include "SyntheticPictures.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>

namespace {

// One reader case: the log line, whether readConfigureLine must accept it, and the size and states
// it must give when it does.
struct ConfigureLine {
    const char* name;
    const char* line;
    bool read;
    QSize size;
    Qt::WindowStates states;
};

// gtest prints a parameter through PrintTo; printing just the name keeps failure messages to the
// case name instead of the struct's raw bytes.
void PrintTo(const ConfigureLine& line, std::ostream* out)
{
    *out << line.name;
}

// Lines as the toolkit writes them about the configures it receives.
const ConfigureLine configureLines[] = {
    { "Maximized",
        "Received xdg_toplevel.configure with QSize(1200, 960) and QFlags<Qt::WindowState>(WindowMaximized|WindowActive)",
        true, QSize(1200, 960), Qt::WindowMaximized | Qt::WindowActive },
    { "FullScreen",
        "Received xdg_toplevel.configure with QSize(1024, 768) and QFlags<Qt::WindowState>(WindowFullScreen)", true,
        QSize(1024, 768), Qt::WindowFullScreen },
    { "BothWithNoSize",
        "Received xdg_toplevel.configure with QSize(0, 0) and "
        "QFlags<Qt::WindowState>(WindowMaximized|WindowFullScreen|WindowActive)",
        true, QSize(0, 0), Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowActive },
    { "NormalOfTheWindowsChoosing",
        "Received xdg_toplevel.configure with QSize(0, 0) and QFlags<Qt::WindowState>(WindowNoState)", true, QSize(0, 0),
        Qt::WindowNoState },
    { "TheSameConfigureApplied",
        "Applied pending xdg_toplevel configure event: QSize(1200, 960) QFlags<Qt::WindowState>(WindowMaximized)", false,
        QSize(), Qt::WindowNoState },
    { "AnotherLine", "Using the 'xdg-shell' shell integration", false, QSize(), Qt::WindowNoState },
};

class ReadConfigureLine : public testing::TestWithParam<ConfigureLine> { };

void showAndWait(DranelWindow& window)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

}

TEST_P(ReadConfigureLine, GivesTheSizeAndTheStates)
{
    QSize size;
    Qt::WindowStates states;
    // The accept-or-refuse result is checked fatally first; for a refused line the size and states
    // are left unchecked, since the expected values are only placeholders there.
    ASSERT_EQ(GetParam().read, readConfigureLine(QString::fromLatin1(GetParam().line), size, states));
    if (GetParam().read) {
        EXPECT_EQ(GetParam().size, size);
        EXPECT_EQ(GetParam().states.toInt(), states.toInt());
    }
}

// The generator makes each case name part of the test name, e.g.
// Lines/ReadConfigureLine.GivesTheSizeAndTheStates/Maximized.
INSTANTIATE_TEST_SUITE_P(Lines, ReadConfigureLine, testing::ValuesIn(configureLines),
    [](const testing::TestParamInfo<ConfigureLine>& info) { return std::string(info.param.name); });

// The window system sizes the native window itself, past the widget's limits,
// as a client may where no window manager enforces them.
TEST(NormalState, ASizeGivenFromOutsideIsAnsweredWithTheFixedSize)
{
    DranelWindow window(syntheticPictures());
    showAndWait(window);
    // One size is larger both ways, one smaller both ways and one only taller. Resizing the
    // QWindow goes around the widget's fixed size, as the window system would.
    for (const QSize outside : { QSize(1000, 700), QSize(300, 200), QSize(800, 700) }) {
        window.windowHandle()->resize(outside);
        // The answer to a native resize arrives through the event loop, so qWaitFor keeps
        // processing events for up to 2000 ms before failing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(800, 600); }, 2000))
            << "still " << window.width() << " x " << window.height() << " after " << outside.width() << " x "
            << outside.height();
    }
    // The resizes must not have loosened the widget's own limits.
    EXPECT_EQ(QSize(800, 600), window.minimumSize());
    EXPECT_EQ(QSize(800, 600), window.maximumSize());
}

TEST(NormalState, AMaximizedOrFullScreenStateIsAnsweredWithTheNormalState)
{
    DranelWindow window(syntheticPictures());
    showAndWait(window);
    for (const Qt::WindowState state : { Qt::WindowMaximized, Qt::WindowFullScreen }) {
        // Asks the window system for the state through the native window; the window is expected
        // to answer with no state at 800 x 600.
        window.windowHandle()->setWindowStates(state);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window.windowHandle()->windowStates() == Qt::WindowNoState && window.size() == QSize(800, 600); },
            2000))
            << "state " << window.windowHandle()->windowStates().toInt() << ", " << window.width() << " x "
            << window.height();
    }
    // Limits that were never lifted: only a Wayland compositor's maximized size needs that.
    EXPECT_EQ(QSize(800, 600), window.maximumSize());
}
