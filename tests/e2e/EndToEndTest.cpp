#include "Description.h"
#include "ViewerTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

#ifdef JOINT_SANITIZED
constexpr bool residentMemoryTellsGrowth = false;
#else
constexpr bool residentMemoryTellsGrowth = true;
#endif

// The resident set of a process, in kB.
long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

class ViewerOnX : public ViewerTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(picturesLoaded()) << "the embedded pictures do not decode";
        // No skipping: a machine that cannot start Xvfb fails these tests.
        ASSERT_NO_THROW(session_ = std::make_unique<XSession>());
        // Away from where the window opens: pointer motion over it changes the pace.
        session_->movePointer(1200, 1000);
        viewer_ = std::make_unique<ChildProcess>(viewerUnderTest(), std::vector<std::string> {},
            std::vector<std::string> { "DISPLAY=" + session_->displayName(), "QT_QPA_PLATFORM=xcb" });
        window_ = session_->findWindow(description::title, 10s);
        ASSERT_NE(0u, window_) << "no window titled with the instructions appeared";
    }

    // Nothing while the window is another size: its top-left 800 x 600 may
    // still show a whole frame.
    QImage grab() override
    {
        if (session_->size(window_) != QSize(description::clientWidth, description::clientHeight))
            return {};
        return session_->grab(window_, description::clientWidth, description::clientHeight);
    }

    WindowId window_ = 0;
};

}

TEST_F(ViewerOnX, OpensAFixedWindowWithTheInstructionTitle)
{
    EXPECT_EQ(QSize(800, 600), session_->size(window_));
    const auto [minimum, maximum] = session_->sizeHints(window_);
    EXPECT_EQ(QSize(800, 600), minimum);
    EXPECT_EQ(QSize(800, 600), maximum);
}

// The order of the frames, and their pace on average: a single gap between
// two sightings also holds the time each grab took to see its frame.
TEST_F(ViewerOnX, AdvancesOneSlotPerTickFromSlotTwo)
{
    waitForFirstFrame();
    constexpr std::size_t ticks = 8;
    std::vector<int> seen { firstFrame_ };
    const auto firstSeen = std::chrono::steady_clock::now();
    while (seen.size() <= ticks) {
        const std::optional<int> slot = waitForSlotOtherThan(seen.back(), 2s);
        ASSERT_TRUE(slot.has_value()) << "the picture stopped changing after " << seen.size() << " frames";
        seen.push_back(*slot);
    }
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - firstSeen);
    std::vector<int> expected { firstFrame_ };
    while (expected.size() < seen.size())
        expected.push_back(nextSlot(expected.back()));
    EXPECT_EQ(expected, seen);
    const auto average = span.count() / static_cast<long>(ticks);
    EXPECT_GE(average, 440) << "ms a tick over " << ticks << " ticks";
    EXPECT_LE(average, 560) << "ms a tick over " << ticks << " ticks";
}

TEST_F(ViewerOnX, DotStopsSlashStepsBackAndMinusRunsBackward)
{
    waitForFirstFrame();
    // Typed without any click first: the picture area has the focus from the start.
    session_->typeKey("period");
    const std::optional<int> stopped = waitForStill(1200ms, 3s);
    ASSERT_TRUE(stopped.has_value()) << "the animation did not stop";
    EXPECT_TRUE(stays(*stopped, 600ms));

    session_->typeKey("slash");
    const std::optional<int> back = waitForSlotOtherThan(*stopped, 1500ms);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(previousSlot(*stopped), *back);
    EXPECT_TRUE(stays(*back, 1200ms));

    session_->typeKey("minus");
    std::vector<int> seen { *back };
    while (seen.size() < 4) {
        const std::optional<int> slot = waitForSlotOtherThan(seen.back(), 1500ms);
        ASSERT_TRUE(slot.has_value()) << "the backward run stopped";
        seen.push_back(*slot);
    }
    // The start of a run may take two frames at once; every later tick one.
    EXPECT_TRUE(seen[1] == previousSlot(seen[0]) || seen[1] == previousSlot(previousSlot(seen[0])))
        << seen[0] << " then " << seen[1];
    EXPECT_EQ(previousSlot(seen[1]), seen[2]);
    EXPECT_EQ(previousSlot(seen[2]), seen[3]);
}

TEST_F(ViewerOnX, ExclamationMarkShowsTheWordMarkOverTheBackground)
{
    waitForFirstFrame();
    session_->typeKey("exclam");
    // Frames may pass before the tick that applies the key, more of them on
    // a busy machine.
    ASSERT_TRUE(waitForSlot(wordMarkSlot, 2s));
    EXPECT_TRUE(stays(wordMarkSlot, 1200ms));
}

TEST_F(ViewerOnX, ClickThenMotionRightAndDownStepsOneSlotPerTick)
{
    waitForFirstFrame();
    session_->movePointer(300, 200);
    session_->click();
    // The first motion after the click stops the run after one step.
    session_->movePointer(305, 205);
    const std::optional<int> start = waitForStill(300ms, 2s);
    ASSERT_TRUE(start.has_value());

    int expected = *start;
    for (int step = 1; step <= 3; ++step) {
        session_->movePointer(305 + 20 * step, 205 + 15 * step);
        expected = nextSlot(expected);
        EXPECT_EQ(expected, waitForSlotOtherThan(previousSlot(expected), 1s).value_or(noSlot)) << "step " << step;
        EXPECT_TRUE(stays(expected, 250ms)) << "step " << step;
    }

    // Up and to the left steps back.
    session_->movePointer(200, 100);
    EXPECT_EQ(previousSlot(expected), waitForSlotOtherThan(expected, 1s).value_or(noSlot));
}

TEST_F(ViewerOnX, EscEndsTheProgramWithStatusZeroWithinASecond)
{
    waitForFirstFrame();
    session_->typeKey("Escape");
    EXPECT_EQ(0, viewer_->waitForExit(1s).value_or(-1000));
}

TEST_F(ViewerOnX, DoubleClickEndsTheProgramWithStatusZeroWithinASecond)
{
    waitForFirstFrame();
    session_->movePointer(400, 300);
    session_->click();
    std::this_thread::sleep_for(60ms);
    session_->click();
    EXPECT_EQ(0, viewer_->waitForExit(1s).value_or(-1000));
}

TEST_F(ViewerOnX, CloseRequestEndsTheProgramNormally)
{
    waitForFirstFrame();
    session_->sendDeleteWindow(window_);
    EXPECT_EQ(0, viewer_->waitForExit(2s).value_or(-1000));
}

// Floods of real input in both mouse modes: the program keeps up, its memory
// stays put, and commands and Esc still act at once afterwards.
TEST_F(ViewerOnX, FloodOfMotionAndKeysInBothModesLeavesItResponsive)
{
    waitForFirstFrame();
    session_->movePointer(400, 300); // one tick per screen refresh from here on
    std::this_thread::sleep_for(1s);
    const long residentBefore = residentKb(viewer_->pid());

    const char* keys[] = {"period", "comma", "slash", "minus"};
    for (int mode = 0; mode < 2; ++mode) {
        if (mode == 1)
            session_->click();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20000; ++i) {
            session_->movePointer(100 + (i * 7) % 600, 100 + (i * 3) % 450);
            if (i % 4 == 0)
                session_->typeKey(keys[(i / 4) % 4]);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "mode " << mode;

        // Each motion above acted on its own; a command now shows at once.
        session_->typeKey("exclam");
        EXPECT_TRUE(waitForSlot(wordMarkSlot, 500ms)) << "mode " << mode;
    }
    if (residentMemoryTellsGrowth) {
        std::this_thread::sleep_for(1s);
        EXPECT_LT(residentKb(viewer_->pid()) - residentBefore, 2048) << "kB grown over the floods";
    }

    session_->typeKey("Escape");
    EXPECT_EQ(0, viewer_->waitForExit(1s).value_or(-1000));
}

// Keys other than the seven command characters and Esc do nothing; "*" and
// "+" act through the real keyboard as "." and "," do.
TEST_F(ViewerOnX, OtherKeysDoNothingWhileStarAndPlusAct)
{
    waitForFirstFrame();
    session_->typeKey("period");
    const std::optional<int> stopped = waitForStill(1200ms, 3s);
    ASSERT_TRUE(stopped.has_value()) << "the animation did not stop";

    for (const char* key : {"a", "Z", "1", "space", "Return", "BackSpace", "Tab", "equal", "underscore", "at",
             "numbersign", "F1", "Left", "Delete", "Home", "Shift_L", "Control_L"})
        session_->typeKey(key);
    EXPECT_TRUE(stays(*stopped, 1200ms));
    EXPECT_TRUE(viewer_->running());

    session_->typeKey("asterisk");
    EXPECT_TRUE(waitForSlot(nextSlot(*stopped), 1500ms));
    EXPECT_TRUE(stays(nextSlot(*stopped), 1200ms));

    session_->typeKey("plus");
    EXPECT_EQ(nextSlot(nextSlot(nextSlot(*stopped))), waitForSlotOtherThan(nextSlot(*stopped), 1500ms).value_or(noSlot))
        << "two frames on the first tick";
}

// With no window manager nothing stops a client (or the test) from resizing
// the window directly; the viewer takes its own size back.
struct ForcedSize {
    const char* name;
    QSize size;
};

void PrintTo(const ForcedSize& size, std::ostream* out)
{
    *out << size.name;
}

class ViewerOnXResized : public ViewerOnX, public testing::WithParamInterface<ForcedSize> {};

TEST_P(ViewerOnXResized, TakesItsOwnSizeBackAndKeepsShowingFrames)
{
    waitForFirstFrame();
    const QSize own(description::clientWidth, description::clientHeight);
    session_->resize(window_, GetParam().size.width(), GetParam().size.height());

    const auto deadline = std::chrono::steady_clock::now() + 2s;
    QSize now = session_->size(window_);
    while (now != own && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        now = session_->size(window_);
    }
    ASSERT_EQ(own, now) << "the window kept the size it was given";

    // Its own size across ticks, each a whole frame and the next one.
    const std::optional<int> shown = waitForSlotOtherThan(noSlot, 1s);
    ASSERT_TRUE(shown.has_value()) << "no whole frame in the window";
    const std::optional<int> next = waitForSlotOtherThan(*shown, 1500ms);
    ASSERT_TRUE(next.has_value()) << "the animation stands still or the size changed again";
    EXPECT_EQ(nextSlot(*shown), *next);
    EXPECT_EQ(own, session_->size(window_));

    session_->typeKey("Escape");
    EXPECT_EQ(0, viewer_->waitForExit(1s).value_or(-1000));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewerOnXResized,
    testing::Values(ForcedSize { "Larger", QSize(1000, 700) }, ForcedSize { "Smaller", QSize(300, 200) },
        ForcedSize { "WiderOnly", QSize(1000, 600) }, ForcedSize { "ShorterOnly", QSize(800, 400) }),
    [](const testing::TestParamInfo<ForcedSize>& info) { return std::string(info.param.name); });
