#include "Description.h"
#include "ViewerTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

using namespace std::chrono_literals;

namespace {

// The title bar and borders the toolkit draws around the client area on
// Wayland, and the maximize button in that title bar, counted from the
// window's right edge.
constexpr int borderLeft = 3;
constexpr int titleBarHeight = 30;
constexpr int borderRight = 3;
constexpr int maximizeButtonFromRight = 40;
constexpr int windowWidth = borderLeft + description::clientWidth + borderRight;

// The compositor's screen is as wide as the window and as tall as its title
// bar and client area, so that the shell places the window at its top-left
// corner, and a maximized window would be 3 pixels shorter than this one.
constexpr int screenWidth = windowWidth;
constexpr int screenHeight = titleBarHeight + description::clientHeight;

// A Wayland compositor of its own, shown in the test's X server, with no
// panel: the window is the only thing on its screen.
class NestedCompositor {
public:
    explicit NestedCompositor(XSession& session)
    {
        char pattern[] = "/tmp/joint-wayland-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("cannot make a runtime directory for the compositor");
        runtimeDir_ = pattern;
        try {
            start(session);
        } catch (...) {
            server_.reset();
            removeRuntimeDir();
            throw;
        }
    }

    NestedCompositor(const NestedCompositor&) = delete;
    NestedCompositor& operator=(const NestedCompositor&) = delete;

    ~NestedCompositor()
    {
        server_.reset();
        removeRuntimeDir();
    }

    // What a client needs to find this compositor.
    std::vector<std::string> clientEnvironment() const
    {
        return { "WAYLAND_DISPLAY=" + socketName, "XDG_RUNTIME_DIR=" + runtimeDir_ };
    }

    // The X window that shows the compositor's screen.
    WindowId output() const { return output_; }

    inline static const std::string socketName = "joint-test";

private:
    void start(XSession& session)
    {
        const std::string config = runtimeDir_ + "/weston.ini";
        std::ofstream(config) << "[core]\nidle-time=0\n[shell]\npanel-position=none\nbackground-color=0xff202020\n";
        server_ = std::make_unique<ChildProcess>("weston",
            std::vector<std::string> { "--backend=x11-backend.so", "--config=" + config, "--socket=" + socketName,
                "--width=" + std::to_string(screenWidth), "--height=" + std::to_string(screenHeight),
                "--log=" + runtimeDir_ + "/weston.log" },
            std::vector<std::string> { "DISPLAY=" + session.displayName(), "XDG_RUNTIME_DIR=" + runtimeDir_ });
        output_ = session.findWindow("Weston Compositor - screen0", 10s);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(runtimeDir_ + "/" + socketName) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        if (output_ == 0 || !std::filesystem::exists(runtimeDir_ + "/" + socketName))
            throw std::runtime_error("weston did not start within 10 s (is the weston package installed?)");
    }

    void removeRuntimeDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir_, ignored);
    }

    std::string runtimeDir_;
    std::unique_ptr<ChildProcess> server_;
    WindowId output_ = 0;
};

class ViewerOnWayland : public ViewerTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(picturesLoaded()) << "the embedded pictures do not decode";
        // No skipping: a machine that cannot start Xvfb or weston fails these tests.
        ASSERT_NO_THROW(session_ = std::make_unique<XSession>());
        ASSERT_NO_THROW(compositor_ = std::make_unique<NestedCompositor>(*session_));
        std::vector<std::string> environment = compositor_->clientEnvironment();
        // Wayland alone: no X display to fall back on.
        environment.insert(environment.end(), { "QT_QPA_PLATFORM=wayland", "DISPLAY=" });
        viewer_ = std::make_unique<ChildProcess>(VIEWER_PATH, std::vector<std::string> {}, environment);
        waitForFirstFrame();
        parkPointer();
    }

    void TearDown() override
    {
        viewer_.reset();
        compositor_.reset();
    }

    QImage grab() override
    {
        return session_->grab(compositor_->output(), screenWidth, screenHeight)
            .copy(borderLeft, titleBarHeight, description::clientWidth, description::clientHeight);
    }

    // The nested compositor takes keys only while the X pointer is over its
    // screen. At the window's top edge the pointer leaves the pace alone, and
    // the compositor draws the cursor clear of the client area.
    void parkPointer()
    {
        session_->movePointer(windowWidth / 2, 1);
        std::this_thread::sleep_for(100ms);
    }

    void clickMaximizeButton()
    {
        session_->movePointer(windowWidth - maximizeButtonFromRight, titleBarHeight / 2);
        session_->click();
        parkPointer();
    }

    std::unique_ptr<NestedCompositor> compositor_;
};

}

TEST_F(ViewerOnWayland, MaximizeButtonLeavesTheWindowAsItIsAndAnimating)
{
    for (int i = 0; i < 3; ++i) {
        clickMaximizeButton();
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(viewer_->running()) << "the viewer ended with status " << viewer_->waitForExit(0ms).value_or(-1000);

    // Still its own size at the same place, showing one frame after another.
    const std::optional<int> now = waitForSlotOtherThan(noSlot, 1s);
    ASSERT_TRUE(now.has_value()) << "no frame in the client area";
    const std::optional<int> next = waitForSlotOtherThan(*now, 1500ms);
    ASSERT_TRUE(next.has_value()) << "the animation stands still";
    EXPECT_EQ(*now == 24 ? 1 : *now + 1, *next);

    session_->typeKey("Escape");
    EXPECT_EQ(0, viewer_->waitForExit(1s).value_or(-1000));
}

TEST_F(ViewerOnWayland, MaximizeButtonWhileTheWordMarkIsShownLeavesItShown)
{
    session_->typeKey("exclam");
    ASSERT_TRUE(waitForSlot(wordMarkSlot, 2s));
    clickMaximizeButton();
    // Past two ticks, each of which repaints.
    EXPECT_TRUE(stays(wordMarkSlot, 1200ms));
    ASSERT_TRUE(viewer_->running()) << "the viewer ended with status " << viewer_->waitForExit(0ms).value_or(-1000);

    session_->typeKey("plus");
    EXPECT_TRUE(waitForSlotOtherThan(wordMarkSlot, 1500ms).has_value());
    session_->typeKey("Escape");
    EXPECT_EQ(0, viewer_->waitForExit(1s).value_or(-1000));
}
