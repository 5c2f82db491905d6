#include "Description.h"
#include "ViewerTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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
constexpr QSize normalFrame(borderLeft + description::clientWidth + borderRight,
    titleBarHeight + description::clientHeight + borderBottom);
constexpr QSize clientSize(description::clientWidth, description::clientHeight);

// A compositor's screen of a usual size: larger than the window, so that a
// window left maximized or full-screen shows.
constexpr QSize screenSize(1200, 960);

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

std::string describe(QRect rect)
{
    if (rect.isEmpty())
        return "nowhere";
    return std::to_string(rect.width()) + " x " + std::to_string(rect.height()) + " at (" + std::to_string(rect.x()) + ", "
        + std::to_string(rect.y()) + ")";
}

// The share of a CPU the process takes over `period`, in per cent.
std::optional<double> cpuPercentOver(pid_t pid, std::chrono::milliseconds period)
{
    const std::optional<std::chrono::milliseconds> before = cpuTime(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(period);
    const std::optional<std::chrono::milliseconds> after = cpuTime(pid);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (!before || !after)
        return std::nullopt;
    return 100.0 * static_cast<double>((*after - *before).count()) / static_cast<double>(elapsed.count());
}

enum class Shell { Desktop, Kiosk };

// A weston of its own, shown in the test's X server, with no panel, and with
// its debugging interface on: it tells where it shows each window.
class NestedWeston {
public:
    // The runtime folder goes after the compositor, also when it fails to start.
    NestedWeston(XSession& session, Shell shell)
        : runtimeDir_("/tmp/joint-wayland-")
    {
        start(session, shell);
    }

    NestedWeston(const NestedWeston&) = delete;
    NestedWeston& operator=(const NestedWeston&) = delete;

    // What a client needs to find this compositor.
    std::vector<std::string> clientEnvironment() const
    {
        return { "WAYLAND_DISPLAY=" + socketName, "XDG_RUNTIME_DIR=" + runtimeDir_.path() };
    }

    // The X window that shows the compositor's screen.
    WindowId output() const { return output_; }

    // Where the compositor shows the viewer's window on its screen, title
    // bar and borders included; empty while it shows none.
    QRect windowFrame() const
    {
        const std::string command = "WAYLAND_DISPLAY=" + socketName + " XDG_RUNTIME_DIR=" + runtimeDir_.path()
            + " weston-debug scene-graph 2>/dev/null";
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> report(popen(command.c_str(), "r"), pclose);
        if (!report)
            return {};
        bool inWindow = false;
        char line[4096];
        while (std::fgets(line, sizeof line, report.get()) != nullptr) {
            const std::string text = line;
            if (text.find("View ") != std::string::npos)
                inWindow = text.find("role xdg_toplevel") != std::string::npos;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (inWindow && std::sscanf(text.c_str(), " position: (%d, %d) -> (%d, %d)", &left, &top, &right, &bottom) == 4)
                return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
        }
        return {};
    }

    inline static const std::string socketName = "joint-test";

private:
    void start(XSession& session, Shell shell)
    {
        const std::string& folder = runtimeDir_.path();
        const std::string config = folder + "/weston.ini";
        std::ofstream(config) << "[core]\nidle-time=0\n[shell]\npanel-position=none\nbackground-color=0xff202020\n";
        server_ = std::make_unique<ChildProcess>("weston",
            std::vector<std::string> { "--backend=x11-backend.so", "--config=" + config, "--socket=" + socketName,
                shell == Shell::Kiosk ? "--shell=kiosk-shell.so" : "--shell=desktop-shell.so", "--debug",
                "--width=" + std::to_string(screenSize.width()), "--height=" + std::to_string(screenSize.height()),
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

// The viewer in a weston of its own, the pointer parked on the compositor's
// screen where it neither covers the client area nor changes the pace.
class ViewerInWeston : public ViewerTest {
protected:
    void startIn(Shell shell, QPoint parking)
    {
        const bool cursorOnBareScreen = shell == Shell::Desktop;
        ASSERT_TRUE(picturesLoaded()) << "the embedded pictures do not decode";
        // No skipping: a machine that cannot start Xvfb or weston fails these tests.
        ASSERT_NO_THROW(session_ = std::make_unique<XSession>());
        ASSERT_NO_THROW(compositor_ = std::make_unique<NestedWeston>(*session_, shell));
        parking_ = parking;
        // Before the window opens: the compositor draws its cursor over
        // whatever is under the pointer, the client area included. The kiosk
        // shell draws none until a window sets one; its window is centred,
        // clear of the parking place.
        if (cursorOnBareScreen) {
            parkPointerOnBareScreen();
        } else {
            session_->movePointer(screenSize.width() + 50, screenSize.height() + 50);
            session_->movePointer(parking_.x(), parking_.y());
        }
        std::vector<std::string> environment = compositor_->clientEnvironment();
        // Wayland alone: no X display to fall back on.
        environment.insert(environment.end(), { "QT_QPA_PLATFORM=wayland", "DISPLAY=" });
        viewer_ = std::make_unique<ChildProcess>(viewerUnderTest(), std::vector<std::string> {}, environment);
        ASSERT_TRUE(waitFor([this] { return !compositor_->windowFrame().isEmpty(); }, 10s)) << "no window appeared";
    }

    void TearDown() override
    {
        viewer_.reset();
        compositor_.reset();
    }

    // The client area at `clientPlace_`, where the window shows it.
    QImage grab() override
    {
        return session_->grab(compositor_->output(), screenSize.width(), screenSize.height()).copy(QRect(clientPlace_, clientSize));
    }

    QImage parking() { return session_->grab(compositor_->output(), screenSize.width(), 48).copy(aroundParking()); }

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
                ADD_FAILURE() << "the compositor moved no cursor to or from (" << parking_.x() << ", " << parking_.y() << ")";
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    std::unique_ptr<NestedWeston> compositor_;
    QPoint parking_;
    QPoint clientPlace_;

private:
    QRect aroundParking() const { return QRect(parking_.x() - 24, std::max(parking_.y() - 24, 0), 48, 24); }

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
            session_->movePointer(screenSize.width() + 50, screenSize.height() + 50);
            session_->movePointer(parking_.x(), parking_.y());
            const auto retry = std::chrono::steady_clock::now() + 300ms;
            while (bare() && std::chrono::steady_clock::now() < retry)
                std::this_thread::sleep_for(10ms);
        }
    }
};

// The window systems whose requests the tests make, and the ways their users
// or other programs ask for a window to fill the screen.
enum class System { WestonDesktop, Fluxbox };
enum class Request { MaximizeButton, MaximizeKey, FullScreenKey, KeysInTurnWithPointerMoving, FullScreen };

struct StateCase {
    const char* name;
    System system;
    Request request;
};

void PrintTo(const StateCase& stateCase, std::ostream* out)
{
    *out << stateCase.name;
}

const StateCase stateCases[] = {
    { "WestonMaximizeButton", System::WestonDesktop, Request::MaximizeButton },
    { "WestonSuperShiftM", System::WestonDesktop, Request::MaximizeKey },
    // With the animation running and the pointer off the window, the state
    // the compositor configures and the window's request cross.
    { "WestonSuperShiftF", System::WestonDesktop, Request::FullScreenKey },
    // Both keys in quick turns, the pointer moving over the window: the
    // compositor's states cross each other and the window's requests.
    { "WestonBothKeysInTurn", System::WestonDesktop, Request::KeysInTurnWithPointerMoving },
    // This one leaves full screen by deleting the window's state, once the
    // window asks it to.
    { "FluxboxFullScreen", System::Fluxbox, Request::FullScreen },
};

class StateRequested : public ViewerInWeston, public testing::WithParamInterface<StateCase> {
protected:
    void SetUp() override
    {
        if (GetParam().system == System::WestonDesktop) {
            // At the screen's top edge: over the bare screen or the window's
            // title bar, where the pointer leaves the pace alone.
            startIn(Shell::Desktop, QPoint(screenSize.width() / 2, 1));
            if (HasFatalFailure())
                return;
            normal_ = compositor_->windowFrame();
            clientPlace_ = normal_.topLeft() + QPoint(borderLeft, titleBarHeight);
        } else {
            startOnX11();
            if (HasFatalFailure())
                return;
        }
        ASSERT_EQ(GetParam().system == System::WestonDesktop ? normalFrame : clientSize, normal_.size());
        waitForFirstFrame();
    }

    void TearDown() override
    {
        ViewerInWeston::TearDown();
        windowManager_.reset();
        home_.reset();
    }

    QImage grab() override
    {
        if (GetParam().system == System::WestonDesktop)
            return ViewerInWeston::grab();
        // Nothing while the window is another size: its top-left 800 x 600
        // may still show a whole frame.
        if (session_->size(window_) != clientSize)
            return {};
        return session_->grab(window_, clientSize.width(), clientSize.height());
    }

    // The window as the window system shows it: its frame on weston, its
    // client area on X11.
    QRect place() { return GetParam().system == System::WestonDesktop ? compositor_->windowFrame() : session_->geometry(window_); }

    void ask()
    {
        switch (GetParam().request) {
        case Request::MaximizeButton:
            movePointerWatchingParking(QPoint(normal_.right() + 1 - maximizeButtonFromRight, normal_.top() + titleBarHeight / 2));
            session_->click();
            movePointerWatchingParking(parking_);
            break;
        case Request::MaximizeKey:
            session_->typeChord({ "Super_L", "Shift_L", "m" });
            break;
        case Request::FullScreenKey:
            session_->typeChord({ "Super_L", "Shift_L", "f" });
            break;
        case Request::KeysInTurnWithPointerMoving:
            for (int turn = 0; turn < 5; ++turn) {
                for (const char* key : { "m", "f" }) {
                    session_->movePointer(clientPlace_.x() + 100 + 20 * turn, clientPlace_.y() + 100 + (*key == 'm' ? 0 : 30));
                    session_->typeChord({ "Super_L", "Shift_L", key });
                    std::this_thread::sleep_for(12ms);
                }
            }
            movePointerWatchingParking(parking_);
            break;
        case Request::FullScreen:
            session_->askForState(window_, "_NET_WM_STATE_FULLSCREEN");
            break;
        }
    }

    // Whether the window is back in the normal state and stays so for a
    // while: a window system that answers late, or insists, shows then. The
    // normal state is the window's own size at its own place; after states
    // crossed, weston may have to choose another place, but never the centre
    // of its screen, where it shows a full-screen window smaller than it.
    bool settlesInTheNormalState()
    {
        const auto normal = [this] {
            const QRect now = place();
            if (now.size() != normal_.size())
                return false;
            if (GetParam().request != Request::KeysInTurnWithPointerMoving)
                return now.topLeft() == normal_.topLeft();
            const QSize around = screenSize - now.size();
            return now.topLeft() != QPoint(around.width() / 2, around.height() / 2);
        };
        if (!waitFor(normal, 3s))
            return false;
        std::this_thread::sleep_for(700ms);
        return normal();
    }

    // Pointer motion over the window speeds the animation up for good.
    bool paceChanged() const { return GetParam().request == Request::KeysInTurnWithPointerMoving; }

    QRect normal_;

private:
    void startOnX11()
    {
        ASSERT_TRUE(picturesLoaded()) << "the embedded pictures do not decode";
        ASSERT_NO_THROW(session_ = std::make_unique<XSession>());
        // A home of its own, where it keeps its settings: a plain background,
        // for it would show a window about a wallpaper it cannot set.
        ASSERT_NO_THROW(home_ = std::make_unique<TemporaryFolder>("/tmp/joint-fluxbox-"));
        std::filesystem::create_directory(home_->path() + "/.fluxbox");
        std::ofstream(home_->path() + "/.fluxbox/overlay") << "background: none\n";
        std::ofstream(home_->path() + "/.fluxbox/init") << "session.styleOverlay: " << home_->path() << "/.fluxbox/overlay\n";
        // Its messages about settings it made up go nowhere.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> quiet(std::fopen("/dev/null", "w"), std::fclose);
        ASSERT_TRUE(quiet);
        ASSERT_NO_THROW(windowManager_ = std::make_unique<ChildProcess>("fluxbox", std::vector<std::string> {},
                            std::vector<std::string> { "DISPLAY=" + session_->displayName(), "HOME=" + home_->path() }, -1,
                            fileno(quiet.get())));
        // Its toolbar shows once it manages the screen.
        ASSERT_NE(0u, session_->findAnyWindow(10s)) << "fluxbox did not start within 10 s (is the fluxbox package installed?)";
        // Away from where the window opens: pointer motion over it changes the pace.
        session_->movePointer(1270, 1015);
        viewer_ = std::make_unique<ChildProcess>(viewerUnderTest(), std::vector<std::string> {},
            std::vector<std::string> { "DISPLAY=" + session_->displayName(), "QT_QPA_PLATFORM=xcb" });
        window_ = session_->findWindow(description::title, 10s);
        ASSERT_NE(0u, window_) << "no window titled with the instructions appeared";
        ASSERT_TRUE(waitFor([this] { return session_->geometry(window_).size() == clientSize; }, 5s));
        // Where the window manager put it once it has settled.
        std::this_thread::sleep_for(300ms);
        normal_ = session_->geometry(window_);
    }

    std::unique_ptr<TemporaryFolder> home_;
    std::unique_ptr<ChildProcess> windowManager_;
    WindowId window_ = 0;
};

std::string caseName(const testing::TestParamInfo<StateCase>& info)
{
    return info.param.name;
}

}

// Twice: a window system that toggles would undo a request the window
// ignored, and one that keeps what the window left (fluxbox) fails the second.
TEST_P(StateRequested, LeavesTheWindowInTheNormalStateAndAnimating)
{
    for (int round = 1; round <= 2; ++round) {
        ask();
        ASSERT_TRUE(settlesInTheNormalState()) << "the window is " << describe(place()) << " after request " << round
                                              << ", not " << describe(normal_) << "; " << viewerState();
        const QRect now = place();
        if (GetParam().system == System::WestonDesktop)
            clientPlace_ = now.topLeft() + QPoint(borderLeft, titleBarHeight);

        // Whole frames there, one after the other.
        const std::optional<int> shown = waitForSlotOtherThan(noSlot, 2s);
        ASSERT_TRUE(shown.has_value()) << "no frame in the client area after request " << round << "; " << viewerState();
        const std::optional<int> next = waitForSlotOtherThan(*shown, 1500ms);
        ASSERT_TRUE(next.has_value()) << "the animation stands still after request " << round << "; " << viewerState();
        if (!paceChanged()) {
            EXPECT_EQ(nextSlot(*shown), *next) << "request " << round;
        }
    }
    ASSERT_TRUE(viewer_->running()) << viewerState();

    session_->typeKey("Escape");
    EXPECT_EQ(0, viewer_->waitForExit(1s).value_or(-1000));
}

TEST_P(StateRequested, WhileTheWordMarkIsShownLeavesItShown)
{
    session_->typeKey("exclam");
    ASSERT_TRUE(waitForSlot(wordMarkSlot, 2s));
    ask();
    ASSERT_TRUE(settlesInTheNormalState()) << "the window is " << describe(place()) << "; " << viewerState();
    if (GetParam().system == System::WestonDesktop)
        clientPlace_ = place().topLeft() + QPoint(borderLeft, titleBarHeight);
    // Past two ticks that each repaint.
    EXPECT_EQ(std::optional<int>(wordMarkSlot), waitForStill(300ms, 3s)) << viewerState();
    EXPECT_TRUE(stays(wordMarkSlot, 1200ms)) << viewerState();
    ASSERT_TRUE(viewer_->running()) << viewerState();

    session_->typeKey("plus");
    EXPECT_TRUE(waitForSlotOtherThan(wordMarkSlot, 1500ms).has_value());
    session_->typeKey("Escape");
    EXPECT_EQ(0, viewer_->waitForExit(1s).value_or(-1000));
}

INSTANTIATE_TEST_SUITE_P(Systems, StateRequested, testing::ValuesIn(stateCases), caseName);

namespace {

// weston's kiosk shell makes every window full-screen, whatever it asks for.
class ViewerInWestonKiosk : public ViewerInWeston {
protected:
    void SetUp() override
    {
        startIn(Shell::Kiosk, QPoint(screenSize.width() / 2, 1));
        if (HasFatalFailure())
            return;
        clientPlace_ = centred();
        waitForFirstFrame();
    }

    static QPoint centred()
    {
        return QPoint((screenSize.width() - clientSize.width()) / 2, (screenSize.height() - clientSize.height()) / 2);
    }
};

}

// A full-screen window may be smaller than the screen: the window keeps its
// size, and the compositor centres it on its own background.
TEST_F(ViewerInWestonKiosk, KeepsItsSizeCentredOnTheScreenWithoutALoop)
{
    const std::optional<double> percent = cpuPercentOver(viewer_->pid(), 2500ms);
    ASSERT_TRUE(percent.has_value()) << viewerState();
    EXPECT_LT(*percent, 10.0) << "% of a CPU taken by the viewer";

    EXPECT_EQ(QRect(centred(), clientSize), compositor_->windowFrame()) << "no title bar, no border, its own size";
    const QImage screen = session_->grab(compositor_->output(), screenSize.width(), screenSize.height());
    ASSERT_FALSE(screen.isNull());
    EXPECT_TRUE(inOneColour(screen.copy(0, 100, screenSize.width(), centred().y() - 100))) << "above the window";
    EXPECT_TRUE(inOneColour(screen.copy(0, centred().y(), centred().x(), clientSize.height()))) << "left of the window";

    const std::optional<int> now = waitForSlotOtherThan(noSlot, 1s);
    ASSERT_TRUE(now.has_value()) << "no frame at the centre; " << viewerState();
    const std::optional<int> next = waitForSlotOtherThan(*now, 1500ms);
    ASSERT_TRUE(next.has_value()) << "the animation stands still; " << viewerState();
    EXPECT_EQ(nextSlot(*now), *next);

    session_->typeKey("Escape");
    EXPECT_EQ(0, viewer_->waitForExit(1s).value_or(-1000));
}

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
            viewerPath_ = copyOpenToAll(viewerPath_, folder + "/joint-viewer");
            const char* lsan = getenv("LSAN_OPTIONS");
            lsanOptions_ = lsan != nullptr ? lsan : "";
            const std::string key = "suppressions=";
            const std::size_t at = lsanOptions_.find(key);
            if (at != std::string::npos) {
                const std::size_t from = at + key.size();
                const std::size_t to = lsanOptions_.find(':', from);
                const std::size_t length = to == std::string::npos ? to : to - from;
                lsanOptions_.replace(from, length, copyOpenToAll(lsanOptions_.substr(from, length), folder + "/lsan.supp"));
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
    const std::optional<double> percent = cpuPercentOver(viewer_->pid(), 2500ms);
    ASSERT_TRUE(percent.has_value()) << viewerState();
    EXPECT_LT(*percent, 10.0) << "% of a CPU taken by the viewer";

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
