// Measures one picture-looping program under an X server: start-up time,
// memory, CPU, presented frames and their timing, and (for the joint viewer)
// its behaviour under floods of real input. Prints key=value lines.
//
//   xprobe SCENARIO SECONDS -- COMMAND...
//
// SCENARIO is one of
//   play   measure while the program plays at its own pace
//   fast   move the pointer over the window once, then measure
//   flood  20,000 motions and 5,000 command keys in mode 0, then in mode 1,
//          then Esc; reports responsiveness, memory growth and exit status
//   soak   fastest tick with pointer motion and keys every few ms for
//          SECONDS; reports resident memory drift
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "xprobe: %s\n", what.c_str());
    std::exit(2);
}

long rssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// CPU time of all of a process's threads, in seconds, to the nanosecond
// (the scheduler's own account, finer than the clock-tick counts).
double cpuSeconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            double ns = 0;
            if (stat >> ns)
                total += ns / 1e9;
        }
        closedir(dir);
    }
    return total;
}

pid_t serverPid()
{
    const char* pid = std::getenv("XPROBE_SERVER_PID");
    return pid ? pid_t(std::atoi(pid)) : 0;
}

struct Frame {
    double atMs;
};

class Probe {
public:
    Probe()
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            fail("cannot open the display");
        root_ = DefaultRootWindow(display_);
        int error = 0;
        if (!XDamageQueryExtension(display_, &damageEvent_, &error))
            fail("the X server has no DAMAGE extension");
        int major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &error, &error, &major, &minor))
            fail("the X server has no XTEST extension");
        // A window that goes away between an event and a request is no
        // reason to stop measuring.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XSelectInput(display_, root_, SubstructureNotifyMask);
        damage_ = XDamageCreate(display_, root_, XDamageReportRawRectangles);
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
        }
    }

    void launch(char** argv)
    {
        start_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            if (!std::getenv("XPROBE_VERBOSE")) {
                freopen("/dev/null", "w", stdout);
                freopen("/dev/null", "w", stderr);
            }
            execvp(argv[0], argv);
            _exit(127);
        }
        if (pid_ < 0)
            fail("fork failed");
    }

    // Waits for the program's first top-level window to be mapped.
    double waitMapped(double timeoutMs)
    {
        while (msSince(start_) < timeoutMs) {
            XEvent e;
            if (!nextEvent(e, 20))
                continue;
            if (e.type == MapNotify && e.xmap.event == root_ && !e.xmap.override_redirect) {
                window_ = e.xmap.window;
                const double mappedMs = msSince(start_);
                updateGeometry();
                return mappedMs;
            }
        }
        fail("no window was mapped");
    }

    // Collects presented frames (bursts of large damage inside the window)
    // for `durationMs`; returns their times since the start.
    std::vector<Frame> collectFrames(double durationMs, bool stopAtFirstPicture = false, std::size_t most = 0)
    {
        std::vector<Frame> frames;
        const auto until = Clock::now() + std::chrono::duration<double, std::milli>(durationMs);
        Time lastServerTime = 0;
        bool inBurst = false;
        while (Clock::now() < until) {
            XEvent e;
            if (!nextEvent(e, 5))
                continue;
            if (e.type == ConfigureNotify && e.xconfigure.window == window_)
                updateGeometry();
            if (e.type != damageEvent_ + XDamageNotify)
                continue;
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            const int x0 = std::max<int>(d.area.x, winX_), y0 = std::max<int>(d.area.y, winY_);
            const int x1 = std::min<int>(d.area.x + d.area.width, winX_ + winW_);
            const int y1 = std::min<int>(d.area.y + d.area.height, winY_ + winH_);
            if (x1 - x0 < 100 || y1 - y0 < 50)
                continue; // the cursor, or another window
            // Requests of one frame carry the same server time or follow
            // within a few milliseconds.
            if (!inBurst || d.timestamp - lastServerTime > 4) {
                if (stopAtFirstPicture && !windowShowsPicture())
                    continue;
                frames.push_back({msSince(start_)});
                if (stopAtFirstPicture || frames.size() == most)
                    return frames;
            }
            inBurst = true;
            lastServerTime = d.timestamp;
        }
        return frames;
    }

    void movePointerOverWindow(int dx, int dy)
    {
        XTestFakeMotionEvent(display_, -1, winX_ + dx, winY_ + dy, CurrentTime);
        XFlush(display_);
    }

    void click()
    {
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }

    void key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(display_, sym);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
    }

    void flush() { XFlush(display_); }

    // Drains the event queue so that damage from a flood does not pile up.
    void drain()
    {
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
        }
    }

    // Waits for the program to end; returns its exit status or -1.
    int waitExit(double timeoutMs, double& tookMs)
    {
        const auto t0 = Clock::now();
        while (msSince(t0) < timeoutMs) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                tookMs = msSince(t0);
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        tookMs = msSince(t0);
        return -1;
    }

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            double took = 0;
            if (waitExit(2000, took) < 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        pid_ = 0;
    }

    pid_t pid() const { return pid_; }
    double sinceStartMs() const { return msSince(start_); }

private:
    bool nextEvent(XEvent& e, int waitMs)
    {
        if (!XPending(display_)) {
            fd_set fds;
            FD_ZERO(&fds);
            const int fd = ConnectionNumber(display_);
            FD_SET(fd, &fds);
            timeval tv {0, waitMs * 1000};
            if (select(fd + 1, &fds, nullptr, nullptr, &tv) <= 0 && !XPending(display_))
                return false;
        }
        XNextEvent(display_, &e);
        return true;
    }

    void updateGeometry()
    {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, window_, &a))
            return;
        Window child;
        XTranslateCoordinates(display_, window_, root_, 0, 0, &winX_, &winY_, &child);
        winW_ = std::min(a.width, 800);
        winH_ = std::min(a.height, 600);
    }

    // True once the window shows more than a plain background.
    bool windowShowsPicture()
    {
        // Only the part of the window that lies on the screen can be read.
        const int x0 = std::max(winX_, 0), y0 = std::max(winY_, 0);
        const int x1 = std::min(winX_ + winW_, DisplayWidth(display_, DefaultScreen(display_)));
        const int y1 = std::min(winY_ + winH_, DisplayHeight(display_, DefaultScreen(display_)));
        if (x1 - x0 < 16 || y1 - y0 < 16)
            return false;
        XImage* image = XGetImage(display_, root_, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
        if (!image)
            return false;
        const unsigned long first = XGetPixel(image, (x1 - x0) / 2, (y1 - y0) / 2);
        int differing = 0;
        for (int y = 0; y < y1 - y0; y += 8)
            for (int x = 0; x < x1 - x0; x += 8)
                differing += XGetPixel(image, x, y) != first;
        XDestroyImage(image);
        return differing > 100;
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    Window window_ = 0;
    Damage damage_ = 0;
    int damageEvent_ = 0;
    int winX_ = 0, winY_ = 0, winW_ = 800, winH_ = 600;
    pid_t pid_ = 0;
    Clock::time_point start_;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void reportPeriods(const std::vector<Frame>& frames, double nominalMs)
{
    std::vector<double> deviations;
    for (std::size_t i = 1; i < frames.size() && i <= 20; ++i)
        deviations.push_back(std::fabs(frames[i].atMs - frames[i - 1].atMs - nominalMs));
    std::printf("period_dev_median_ms=%.2f\nperiod_dev_max_ms=%.2f\n", median(deviations),
        deviations.empty() ? NAN : *std::max_element(deviations.begin(), deviations.end()));
}

struct Usage {
    double programCpu, serverCpu;
};

Usage usage(pid_t program)
{
    const pid_t server = serverPid();
    return {cpuSeconds(program), server ? cpuSeconds(server) : 0.0};
}

void measurePlay(Probe& probe, double seconds, double nominalMs)
{
    const long serverBefore = serverPid() ? rssKb(serverPid()) : 0;
    const auto first = probe.collectFrames(15000, true);
    if (first.empty())
        fail("no picture was shown");
    std::printf("first_picture_ms=%.1f\n", first[0].atMs);
    probe.collectFrames(5000); // five seconds of playback
    std::printf("rss_kb=%ld\n", rssKb(probe.pid()));
    if (serverPid())
        std::printf("server_rss_growth_kb=%ld\n", rssKb(serverPid()) - serverBefore);
    const Usage u0 = usage(probe.pid());
    const auto t0 = Clock::now();
    const auto frames = probe.collectFrames(seconds * 1000);
    const double elapsed = msSince(t0) / 1000;
    const Usage u1 = usage(probe.pid());
    std::printf("cpu_percent=%.3f\nserver_cpu_percent=%.3f\n", 100 * (u1.programCpu - u0.programCpu) / elapsed,
        100 * (u1.serverCpu - u0.serverCpu) / elapsed);
    std::printf("frames_per_second=%.2f\n", frames.size() / elapsed);
    if (nominalMs > 0)
        reportPeriods(frames, nominalMs);
}

// Rate of presented frames in the next second.
double rateNow(Probe& probe)
{
    return double(probe.collectFrames(1000).size());
}

// Time from a command key to the picture that shows it.
double responseMs(Probe& probe, KeySym key)
{
    const auto t0 = Clock::now();
    probe.key(key);
    probe.flush();
    const auto frames = probe.collectFrames(2000, false, 1);
    return frames.empty() ? -1 : msSince(t0) - (probe.sinceStartMs() - frames[0].atMs);
}

void flood(Probe& probe)
{
    const KeySym keys[] = {XK_period, XK_comma, XK_slash, XK_minus};
    probe.movePointerOverWindow(200, 200);
    probe.collectFrames(1000);
    std::printf("rss_before_kb=%ld\n", rssKb(probe.pid()));
    // Two rounds: what the first leaves behind is the allocator's high-water
    // mark; growth in the second would be a leak.
    for (int round = 1; round <= 2; ++round) {
        for (int mode = 0; mode < 2; ++mode) {
            if (mode == 1) {
                // Apart from the last click, or the two would be a double-click.
                probe.collectFrames(700);
                probe.click();
            }
            const auto t0 = Clock::now();
            for (int i = 0; i < 20000; ++i) {
                probe.movePointerOverWindow(100 + (i * 7) % 500, 100 + (i * 3) % 400);
                if (i % 4 == 0)
                    probe.key(keys[(i / 4) % 4]);
                if (i % 100 == 0) {
                    probe.flush();
                    probe.drain();
                }
            }
            probe.flush();
            const double floodMs = msSince(t0);
            probe.drain();
            std::printf("round%d_mode%d_flood_ms=%.0f\n", round, mode, floodMs);
            // After the mode-0 flood the last key runs the animation backward;
            // after the mode-1 flood it stands still until "," starts it.
            if (mode == 0)
                std::printf("round%d_mode0_rate_after=%.0f\n", round, rateNow(probe));
            std::printf("round%d_mode%d_response_ms=%.0f\n", round, mode, responseMs(probe, XK_comma));
            if (mode == 1) {
                probe.collectFrames(700);
                probe.click(); // back to mode 0
            }
        }
        probe.collectFrames(1000);
        std::printf("rss_after_round%d_kb=%ld\n", round, rssKb(probe.pid()));
    }
    probe.key(XK_Escape);
    probe.flush();
    double took = 0;
    const int status = probe.waitExit(5000, took);
    std::printf("esc_exit_status=%d\nesc_exit_ms=%.0f\n", status, took);
}

void soak(Probe& probe, double seconds)
{
    const KeySym keys[] = {XK_period, XK_comma, XK_slash, XK_minus, XK_plus};
    probe.movePointerOverWindow(50, 50);
    probe.collectFrames(3000);
    const long rssStart = rssKb(probe.pid());
    long rssMax = rssStart;
    const auto t0 = Clock::now();
    for (long i = 0; msSince(t0) < seconds * 1000; ++i) {
        probe.movePointerOverWindow(50 + int(i % 600), 50 + int((i * 3) % 500));
        if (i % 3 == 0)
            probe.key(keys[(i / 3) % 5]);
        if (i % 1000 == 0)
            probe.click();
        probe.flush();
        probe.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        if (i % 2000 == 0)
            rssMax = std::max(rssMax, rssKb(probe.pid()));
    }
    const long rssEnd = rssKb(probe.pid());
    std::printf("soak_seconds=%.0f\nsoak_rss_start_kb=%ld\nsoak_rss_end_kb=%ld\nsoak_rss_max_kb=%ld\n", seconds,
        rssStart, rssEnd, std::max(rssMax, rssEnd));
    probe.key(XK_Escape);
    probe.flush();
    double took = 0;
    std::printf("esc_exit_status=%d\n", probe.waitExit(5000, took));
}

}

int main(int argc, char** argv)
{
    if (argc < 5 || std::strcmp(argv[3], "--") != 0)
        fail("usage: xprobe play|fast|flood|soak SECONDS -- COMMAND...");
    const std::string scenario = argv[1];
    const double seconds = std::atof(argv[2]);
    const double nominalMs = std::getenv("XPROBE_PERIOD_MS") ? std::atof(std::getenv("XPROBE_PERIOD_MS")) : 0;

    Probe probe;
    probe.launch(argv + 4);
    std::printf("mapped_ms=%.1f\n", probe.waitMapped(20000));
    std::fflush(stdout);

    if (scenario == "play") {
        measurePlay(probe, seconds, nominalMs);
    } else if (scenario == "fast") {
        probe.collectFrames(1000);
        probe.movePointerOverWindow(200, 200);
        measurePlay(probe, seconds, 0);
    } else if (scenario == "flood") {
        flood(probe);
    } else if (scenario == "soak") {
        soak(probe, seconds);
    } else {
        fail("unknown scenario " + scenario);
    }
    probe.stop();
    return 0;
}
