#include "Description.h"
#include "ViewerTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The title bar and borders the toolkit draws around the client area on
// Wayland, and the maximize button in that title bar, counted from the
// window's right edge.
constexpr int borderLeft = 3;
constexpr int titleBarHeight = 30;
constexpr int borderRight = 3;
constexpr int borderBottom = 3;
constexpr int maximizeButtonFromRight = 40;
constexpr int windowWidth = borderLeft + description::clientWidth + borderRight;

// The compositor's screen is as wide as the window and one row taller, so
// that the shell places the window at its top-left corner, and puts it back
// there when it centres it after full screen; a maximized window would be
// one row taller than this one.
constexpr int screenWidth = windowWidth;
constexpr int screenHeight = titleBarHeight + description::clientHeight + borderBottom + 1;

// Whether every pixel of `image` has the same colour.
bool inOneColour(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
        }
    }
    return true;
}

// A Wayland compositor of its own, shown in the test's X server, with no
// panel: the window is the only thing on its screen.
class NestedCompositor {
public:
    // The runtime folder goes after the compositor, also when it fails to start.
    explicit NestedCompositor(XSession& session)
        : runtimeDir_("/tmp/joint-wayland-")
    {
        start(session);
    }

    NestedCompositor(const NestedCompositor&) = delete;
    NestedCompositor& operator=(const NestedCompositor&) = delete;

    // What a client needs to find this compositor.
    std::vector<std::string> clientEnvironment() const
    {
        return { "WAYLAND_DISPLAY=" + socketName, "XDG_RUNTIME_DIR=" + runtimeDir_.path() };
    }

    // The X window that shows the compositor's screen.
    WindowId output() const { return output_; }

    inline static const std::string socketName = "joint-test";

private:
    void start(XSession& session)
    {
        const std::string& folder = runtimeDir_.path();
        const std::string config = folder + "/weston.ini";
        std::ofstream(config) << "[core]\nidle-time=0\n[shell]\npanel-position=none\nbackground-color=0xff202020\n";
        server_ = std::make_unique<ChildProcess>("weston",
            std::vector<std::string> { "--backend=x11-backend.so", "--config=" + config, "--socket=" + socketName,
                "--width=" + std::to_string(screenWidth), "--height=" + std::to_string(screenHeight),
                "--log=" + folder + "/weston.log" },
            std::vector<std::string> { "DISPLAY=" + session.displayName(), "XDG_RUNTIME_DIR=" + folder });
        output_ = session.findWindow("Weston Compositor - screen0", 10s);
        if (!waitForPath(folder + "/" + socketName, 10s) || output_ == 0)
            throw std::runtime_error("weston did not start within 10 s (is the weston package installed?)");
    }

    TemporaryFolder runtimeDir_;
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
        // Before the window opens: the compositor draws its cursor over
        // whatever is under the pointer, the client area included.
        parkPointerOnBareScreen();
        std::vector<std::string> environment = compositor_->clientEnvironment();
        // Wayland alone: no X display to fall back on.
        environment.insert(environment.end(), { "QT_QPA_PLATFORM=wayland", "DISPLAY=" });
        viewer_ = std::make_unique<ChildProcess>(viewerUnderTest(), std::vector<std::string> {}, environment);
        waitForFirstFrame();
    }

    void TearDown() override
    {
        viewer_.reset();
        compositor_.reset();
    }

    // Nothing while the window is taller than its own size, maximized say:
    // its client area may still show a whole frame at the top-left, but its
    // bottom border, shaded from row to row, then covers the screen's last
    // row, which a window of its own size leaves to the compositor in one
    // colour.
    QImage grab() override
    {
        const QImage screen = session_->grab(compositor_->output(), screenWidth, screenHeight);
        if (screen.isNull())
            return {};
        if (!inOneColour(screen.copy(0, screenHeight - 1, screenWidth, 1)))
            return {};
        return screen.copy(borderLeft, titleBarHeight, description::clientWidth, description::clientHeight);
    }

    void clickMaximizeButton()
    {
        movePointerWatchingParking(QPoint(windowWidth - maximizeButtonFromRight, titleBarHeight / 2));
        session_->click();
        movePointerWatchingParking(parkingPlace());
    }

    std::unique_ptr<NestedCompositor> compositor_;

private:
    // The nested compositor takes keys only while the X pointer is over its
    // screen. At the window's top edge the pointer leaves the pace alone, and
    // the compositor draws the cursor clear of the client area.
    static QPoint parkingPlace() { return QPoint(windowWidth / 2, 1); }
    static QRect aroundParking() { return QRect(parkingPlace().x() - 24, 0, 48, 24); }

    QImage parking() { return session_->grab(compositor_->output(), screenWidth, 24).copy(aroundParking()); }

    // Parks the pointer while the screen is bare, and waits until the
    // compositor draws the cursor there. The compositor follows the pointer
    // only once it has entered its screen, so the pointer comes in from
    // outside, again until the cursor shows.
    void parkPointerOnBareScreen()
    {
        // One colour, whatever it is while the compositor fades its screen in.
        const auto bare = [this] { return inOneColour(parking()); };
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (bare()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "the compositor drew no cursor where the pointer went";
                return;
            }
            session_->movePointer(screenWidth + 50, screenHeight + 50);
            session_->movePointer(parkingPlace().x(), parkingPlace().y());
            const auto retry = std::chrono::steady_clock::now() + 300ms;
            while (bare() && std::chrono::steady_clock::now() < retry)
                std::this_thread::sleep_for(10ms);
        }
    }

    // Moves the pointer to or from the parking place, and waits until the
    // compositor has drawn the cursor there or taken it away: only then is
    // the client area known to be clear of it.
    void movePointerWatchingParking(QPoint to)
    {
        const QImage before = parking();
        session_->movePointer(to.x(), to.y());
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (parking() == before) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "the compositor moved no cursor to or from (" << parkingPlace().x() << ", "
                              << parkingPlace().y() << ")";
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
};

// The ways a user of the compositor asks for a window to fill its screen.
enum class SizeRequest { MaximizeButton, MaximizeKey, FullScreenKey };

class SizeRequestOnWayland : public ViewerOnWayland, public testing::WithParamInterface<SizeRequest> {
protected:
    void ask()
    {
        switch (GetParam()) {
        case SizeRequest::MaximizeButton:
            clickMaximizeButton();
            break;
        case SizeRequest::MaximizeKey:
            session_->typeChord({ "Super_L", "Shift_L", "m" });
            break;
        case SizeRequest::FullScreenKey:
            session_->typeChord({ "Super_L", "Shift_L", "f" });
            break;
        }
    }
};

const char* nameOf(SizeRequest request)
{
    switch (request) {
    case SizeRequest::MaximizeButton:
        return "MaximizeButton";
    case SizeRequest::MaximizeKey:
        return "SuperShiftM";
    case SizeRequest::FullScreenKey:
        return "SuperShiftF";
    }
    return "Unknown";
}

void PrintTo(SizeRequest request, std::ostream* out)
{
    *out << nameOf(request);
}

std::string requestName(const testing::TestParamInfo<SizeRequest>& info)
{
    return nameOf(info.param);
}

}

// Twice: a compositor that toggles would undo a request the window ignored.
TEST_P(SizeRequestOnWayland, LeavesTheWindowAsItIsAndAnimating)
{
    for (int round = 1; round <= 2; ++round) {
        ask();
        // Whole frames at the window's own place, one after the other, for
        // at least a tick after the request.
        const std::optional<int> now = waitForSlotOtherThan(noSlot, 2s);
        ASSERT_TRUE(now.has_value()) << "no frame in the client area after request " << round << "; " << viewerState();
        std::optional<int> next = waitForSlotOtherThan(*now, 1500ms);
        ASSERT_TRUE(next.has_value()) << "the animation stands still after request " << round << "; " << viewerState();
        EXPECT_EQ(*now == 24 ? 1 : *now + 1, *next) << "request " << round;
        const int previous = *next;
        next = waitForSlotOtherThan(previous, 1500ms);
        ASSERT_TRUE(next.has_value()) << "the animation stopped after request " << round << "; " << viewerState();
        EXPECT_EQ(previous == 24 ? 1 : previous + 1, *next) << "request " << round;
    }
    ASSERT_TRUE(viewer_->running()) << viewerState();

    session_->typeKey("Escape");
    EXPECT_EQ(0, viewer_->waitForExit(1s).value_or(-1000));
}

TEST_P(SizeRequestOnWayland, WhileTheWordMarkIsShownLeavesItShown)
{
    session_->typeKey("exclam");
    ASSERT_TRUE(waitForSlot(wordMarkSlot, 2s));
    ask();
    // The compositor may show the window filling its screen for a moment;
    // once settled, the word-mark at its place again, past two ticks that
    // each repaint.
    EXPECT_EQ(std::optional<int>(wordMarkSlot), waitForStill(300ms, 3s)) << viewerState();
    EXPECT_TRUE(stays(wordMarkSlot, 1200ms)) << viewerState();
    ASSERT_TRUE(viewer_->running()) << viewerState();

    session_->typeKey("plus");
    EXPECT_TRUE(waitForSlotOtherThan(wordMarkSlot, 1500ms).has_value());
    session_->typeKey("Escape");
    EXPECT_EQ(0, viewer_->waitForExit(1s).value_or(-1000));
}

INSTANTIATE_TEST_SUITE_P(Requests, SizeRequestOnWayland,
    testing::Values(SizeRequest::MaximizeButton, SizeRequest::MaximizeKey, SizeRequest::FullScreenKey), requestName);

namespace {

// cage will not run as root. When the tests do, it and the viewer run as this
// user instead, from a folder of their own.
struct Unprivileged {
    uid_t uid;
    gid_t gid;
};

std::optional<Unprivileged> unprivilegedUser()
{
    if (geteuid() != 0)
        return std::nullopt;
    const passwd* user = getpwnam("nobody");
    const group* group = getgrnam("nogroup");
    if (user == nullptr || group == nullptr)
        throw std::runtime_error("no user nobody and group nogroup to run the kiosk compositor as");
    return Unprivileged { user->pw_uid, group->gr_gid };
}

// A kiosk compositor of its own, shown in the test's X server: it gives every
// window the whole of its screen, whatever the window asks for.
class KioskCompositor {
public:
    KioskCompositor(XSession& session, const std::string& viewer)
        : user_(unprivilegedUser())
        , viewerPath_(viewer)
        , runtimeDir_("/tmp/joint-kiosk-")
    {
        try {
            start(session);
        } catch (...) {
            stop();
            throw;
        }
    }

    KioskCompositor(const KioskCompositor&) = delete;
    KioskCompositor& operator=(const KioskCompositor&) = delete;

    ~KioskCompositor() { stop(); }

    // Starts the viewer as a client of this compositor, as the same user.
    std::unique_ptr<ChildProcess> startViewer()
    {
        std::vector<std::string> environment { "WAYLAND_DISPLAY=" + socketName_, "XDG_RUNTIME_DIR=" + runtimeDir_.path(),
            "HOME=" + runtimeDir_.path(), "QT_QPA_PLATFORM=wayland", "DISPLAY=" };
        if (!lsanOptions_.empty())
            environment.push_back("LSAN_OPTIONS=" + lsanOptions_);
        return run(viewerPath_, {}, environment);
    }

    // The X window that shows the compositor's screen.
    WindowId output() const { return output_; }
    // The colour of the screen before any window is on it.
    QRgb bareColour() const { return bareColour_; }

private:
    void start(XSession& session)
    {
        const std::string& folder = runtimeDir_.path();
        if (user_) {
            // The build tree need not be open to that user: the viewer, and
            // the leak checker's suppressions, are copied where it may read them.
            namespace fs = std::filesystem;
            const std::string copy = folder + "/joint-viewer";
            fs::copy_file(viewerPath_, copy);
            viewerPath_ = copy;
            fs::permissions(viewerPath_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                    | fs::perms::others_read | fs::perms::others_exec);
            const char* lsan = getenv("LSAN_OPTIONS");
            lsanOptions_ = lsan != nullptr ? lsan : "";
            const std::string key = "suppressions=";
            const std::size_t at = lsanOptions_.find(key);
            if (at != std::string::npos) {
                const std::size_t from = at + key.size();
                const std::size_t to = lsanOptions_.find(':', from);
                const std::size_t length = to == std::string::npos ? to : to - from;
                const std::string suppressions = folder + "/lsan.supp";
                fs::copy_file(lsanOptions_.substr(from, length), suppressions);
                fs::permissions(suppressions, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                lsanOptions_.replace(from, length, suppressions);
            }
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
                chown(entry.path().c_str(), user_->uid, user_->gid);
            if (chown(folder.c_str(), user_->uid, user_->gid) != 0)
                throw std::runtime_error("cannot give the kiosk compositor's runtime directory to its user");
        }
        // Its first client only holds it open: the viewer comes later, as a
        // child of the test, so that the test sees how it ends. Ending that
        // client is what ends the compositor cleanly.
        // cage's messages go to its log, not among the test's.
        logFd_ = open((folder + "/cage.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        server_ = run("cage", { "--", "sleep", "300" },
            { "DISPLAY=" + session.displayName(), "WLR_BACKENDS=x11", "XDG_RUNTIME_DIR=" + folder, "HOME=" + folder,
                "WAYLAND_DISPLAY" },
            logFd_);
        output_ = session.findAnyWindow(10s);
        if (!waitForPath(folder + "/" + socketName_, 10s) || output_ == 0 || !server_->running()) {
            // What cage said is the reason (a missing Xwayland, say).
            std::ifstream log(folder + "/cage.log");
            std::string said;
            for (std::string line; std::getline(log, line) && said.size() < 1000;)
                said += (said.empty() ? "" : " / ") + line;
            throw std::runtime_error("cage did not start within 10 s (are the cage and xwayland packages installed?): " + said);
        }
        // Cleared before the first frame is shown.
        const QSize size = session.size(output_);
        QImage screen;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            screen = session.grab(output_, size.width(), size.height());
            if (!screen.isNull() && screen.pixel(size.width() / 2, size.height() / 2) == screen.pixel(0, 0))
                break;
            std::this_thread::sleep_for(20ms);
        }
        if (screen.isNull())
            throw std::runtime_error("cannot read the kiosk compositor's screen");
        bareColour_ = screen.pixel(size.width() / 2, size.height() / 2);
    }

    std::unique_ptr<ChildProcess> run(const std::string& program, const std::vector<std::string>& arguments,
        const std::vector<std::string>& environment, int errorFd = -1) const
    {
        if (!user_)
            return std::make_unique<ChildProcess>(program, arguments, environment, -1, errorFd);
        std::vector<std::string> wrapped { "--reuid=" + std::to_string(user_->uid), "--regid=" + std::to_string(user_->gid),
            "--clear-groups", "--", program };
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        return std::make_unique<ChildProcess>("setpriv", wrapped, environment, -1, errorFd);
    }

    void stop()
    {
        if (server_ && server_->running()) {
            for (const pid_t child : childrenOf(server_->pid()))
                kill(child, SIGTERM);
            server_->waitForExit(3s);
        }
        server_.reset();
        if (logFd_ >= 0)
            close(logFd_);
        logFd_ = -1;
    }

    std::optional<Unprivileged> user_;
    std::string viewerPath_;
    // Goes after the compositor and the viewer, which run from it.
    TemporaryFolder runtimeDir_;
    std::string lsanOptions_;
    inline static const std::string socketName_ = "wayland-0";
    int logFd_ = -1;
    std::unique_ptr<ChildProcess> server_;
    WindowId output_ = 0;
    QRgb bareColour_ = 0;
};

}

class ViewerInKiosk : public ViewerTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(picturesLoaded()) << "the embedded pictures do not decode";
        // No skipping: a machine that cannot start Xvfb or cage fails these tests.
        ASSERT_NO_THROW(session_ = std::make_unique<XSession>());
        // Off the compositor's screen: pointer motion over the window changes the pace.
        session_->movePointer(1270, 1015);
        ASSERT_NO_THROW(compositor_ = std::make_unique<KioskCompositor>(*session_, viewerUnderTest()));
        screen_ = session_->size(compositor_->output());
        ASSERT_NO_THROW(viewer_ = compositor_->startViewer());
        waitForFirstFrame();
    }

    void TearDown() override
    {
        viewer_.reset();
        compositor_.reset();
    }

    // The compositor puts the window, title bar and borders included, at its
    // screen's top-left corner.
    QImage grab() override
    {
        return session_->grab(compositor_->output(), screen_.width(), screen_.height())
            .copy(borderLeft, titleBarHeight, description::clientWidth, description::clientHeight);
    }

    std::unique_ptr<KioskCompositor> compositor_;
    QSize screen_;
};

TEST_F(ViewerInKiosk, TakesTheScreenOnceWithThePictureAtTheTopLeft)
{
    // Settled at the size the compositor insists on, it works no harder than
    // a window in its normal state does: two frames a second.
    const std::optional<std::chrono::milliseconds> cpuBefore = cpuTime(viewer_->pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2500ms);
    const std::optional<std::chrono::milliseconds> cpuAfter = cpuTime(viewer_->pid());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(cpuBefore && cpuAfter) << viewerState();
    const double percent = 100.0 * static_cast<double>((*cpuAfter - *cpuBefore).count()) / static_cast<double>(elapsed.count());
    EXPECT_LT(percent, 10.0) << "% of a CPU taken by the viewer over " << elapsed.count() << " ms";

    // The whole client area: a frame at its top-left corner, one colour
    // everywhere else, and that the window's own, not the bare screen's.
    const QImage screen = session_->grab(compositor_->output(), screen_.width(), screen_.height());
    ASSERT_FALSE(screen.isNull());
    const QRect client(borderLeft, titleBarHeight, screen_.width() - borderLeft - borderRight,
        screen_.height() - titleBarHeight - borderBottom);
    const QRect picture(client.topLeft(), QSize(description::clientWidth, description::clientHeight));
    const QRgb background = screen.pixel(picture.right() + 1, picture.top());
    EXPECT_NE(compositor_->bareColour(), background) << "the window does not cover the screen";
    int otherPixels = 0;
    for (int y = client.top(); y <= client.bottom(); ++y) {
        for (int x = client.left(); x <= client.right(); ++x) {
            if (!picture.contains(x, y) && screen.pixel(x, y) != background)
                ++otherPixels;
        }
    }
    EXPECT_EQ(0, otherPixels) << "pixels beside and below the picture not in its background colour";

    const std::optional<int> now = waitForSlotOtherThan(noSlot, 1s);
    ASSERT_TRUE(now.has_value()) << "no frame at the client area's top-left; " << viewerState();
    const std::optional<int> next = waitForSlotOtherThan(*now, 1500ms);
    ASSERT_TRUE(next.has_value()) << "the animation stands still; " << viewerState();
    EXPECT_EQ(*now == 24 ? 1 : *now + 1, *next);

    // Keys reach the compositor while the X pointer is over its screen; the
    // title bar leaves the pace alone.
    session_->movePointer(screen_.width() / 2, 1);
    session_->typeKey("Escape");
    EXPECT_EQ(0, viewer_->waitForExit(1s).value_or(-1000));
}
