#include "Description.h"
#include "Processes.h"
#include "XSession.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

// After every other header: Xlib's macros clash with C++ names.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// How the viewer ended: its status (-signal if a signal ended it; nothing if
// it still ran after the wait), and all it wrote on standard error.
struct Ending {
    std::optional<int> status;
    std::string errors;
};

// The viewer started by `wrapper` (a command and its arguments, such as
// prlimit) when one is given, with all it writes on standard error kept.
class WrappedViewer {
public:
    WrappedViewer(const std::vector<std::string>& wrapper, const std::string& program,
        const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
        : errors_(std::tmpfile(), std::fclose)
    {
        if (!errors_)
            throw std::runtime_error("cannot make a file for the viewer's standard error");
        std::vector<std::string> command = wrapper;
        command.push_back(program);
        command.insert(command.end(), arguments.begin(), arguments.end());
        process_ = std::make_unique<ChildProcess>(command.front(),
            std::vector<std::string>(command.begin() + 1, command.end()), environment, -1, fileno(errors_.get()));
    }

    ChildProcess& process() { return *process_; }
    // Ends it if it still runs.
    void stop() { process_.reset(); }

    // What it has written on standard error so far.
    std::string errors()
    {
        std::string written;
        std::rewind(errors_.get());
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, errors_.get())) > 0;)
            written.append(buffer, got);
        return written;
    }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> errors_;
    std::unique_ptr<ChildProcess> process_;
};

Ending runViewer(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
    const std::string& program = viewerUnderTest(), const std::vector<std::string>& wrapper = {})
{
    WrappedViewer viewer(wrapper, program, arguments, environment);
    Ending ending;
    ending.status = viewer.process().waitForExit(10s);
    viewer.stop();
    ending.errors = viewer.errors();
    return ending;
}

// Display numbers that no X server has; checked before each case.
constexpr const char* noServer = ":497";
constexpr const char* otherNoServer = ":498";

bool hasServer(const std::string& display)
{
    const std::string number = display.substr(1);
    return std::filesystem::exists("/tmp/.X11-unix/X" + number) || std::filesystem::exists("/tmp/.X" + number + "-lock");
}

struct MissingDisplay {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string line;
};

void PrintTo(const MissingDisplay& missing, std::ostream* out)
{
    *out << missing.name;
}

class StartWithoutADisplay : public testing::TestWithParam<MissingDisplay> {
protected:
    void SetUp() override
    {
        for (const std::string display : { noServer, otherNoServer })
            ASSERT_FALSE(hasServer(display)) << "an X server holds " << display << ", which these cases take as free";
        // An empty runtime folder of its own: no Wayland compositor is there,
        // and the Wayland library has a folder to look in.
        ASSERT_NO_THROW(runtimeFolder_ = std::make_unique<TemporaryFolder>(testing::TempDir() + "joint-viewer-runtime-"));
    }

    std::unique_ptr<TemporaryFolder> runtimeFolder_;
};

const MissingDisplay missingDisplays[] = {
    { "NeitherDisplaySet", {}, {}, "joint-viewer: error: no display could be opened: neither DISPLAY nor WAYLAND_DISPLAY is set" },
    { "XDisplayWithNoServer", {}, { std::string("DISPLAY=") + noServer },
        std::string("joint-viewer: error: no display could be opened (tried the X11 display \"") + noServer + "\")" },
    // The toolkit's own option wins over the environment.
    { "DisplayOptionOverEnvironment", { "-display", otherNoServer }, { std::string("DISPLAY=") + noServer },
        std::string("joint-viewer: error: no display could be opened (tried the X11 display \"") + otherNoServer + "\")" },
    // A Wayland session makes the toolkit try Wayland first, then X11.
    { "WaylandSessionThenX11", {}, { "XDG_SESSION_TYPE=wayland", std::string("DISPLAY=") + noServer },
        std::string("joint-viewer: error: no display could be opened (tried the Wayland display \"wayland-0\", then the X11 display \"")
            + noServer + "\")" },
    // The Wayland library cannot even look for the socket: its own complaint
    // is the cause, and comes in the one line, not beside it.
    { "WaylandWithoutRuntimeFolder", {}, { "WAYLAND_DISPLAY=no-such-socket", "QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR" },
        "joint-viewer: error: no display could be opened (tried the Wayland display \"no-such-socket\": "
        "XDG_RUNTIME_DIR is invalid or not set in the environment)" },
    // A platform that starts without a screen, such as the frame buffer
    // platform without its device.
    { "NoScreen", {}, { "QT_QPA_PLATFORM=linuxfb:fb=/dev/no-such-frame-buffer" },
        "joint-viewer: error: the platform \"linuxfb\" has no screen to show the window on" },
    // A developer's fatal warnings or criticals: the first message due to be
    // fatal is the line. Criticals count only for QT_FATAL_CRITICALS, and a
    // count above one leaves this start's one warning harmless.
    { "FatalWarnings", {}, { "QT_QPA_PLATFORM=wayland;xcb", std::string("DISPLAY=") + noServer, "QT_FATAL_WARNINGS=1" },
        std::string("joint-viewer: error: could not connect to display ") + noServer },
    { "FatalWarningsCountedDown", {}, { "QT_QPA_PLATFORM=wayland;xcb", std::string("DISPLAY=") + noServer, "QT_FATAL_WARNINGS=2" },
        std::string("joint-viewer: error: no display could be opened (tried the Wayland display \"wayland-0\", then the X11 display \"")
            + noServer + "\")" },
    { "FatalCriticals", {}, { "QT_QPA_PLATFORM=wayland;xcb", std::string("DISPLAY=") + noServer, "QT_FATAL_CRITICALS=1" },
        "joint-viewer: error: Failed to create wl_display (No such file or directory)" },
};

// The settings every case starts from, each replaced or removed ("NAME"
// alone) by a case's setting of the same name.
std::vector<std::string> settingsFor(std::vector<std::string> base, const std::vector<std::string>& overrides)
{
    const auto nameOf = [](const std::string& setting) { return setting.substr(0, setting.find('=')); };
    std::erase_if(base, [&](const std::string& setting) {
        return std::ranges::any_of(overrides, [&](const std::string& o) { return nameOf(o) == nameOf(setting); });
    });
    base.insert(base.end(), overrides.begin(), overrides.end());
    return base;
}

}

TEST_P(StartWithoutADisplay, EndsWithOneLineNamingTheDisplayAndStatusOne)
{
    // Whatever the session running the tests has, the viewer sees only the case's settings.
    const std::vector<std::string> environment = settingsFor({ "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
        "XDG_SESSION_TYPE", "QT_FATAL_WARNINGS", "QT_FATAL_CRITICALS", "XDG_RUNTIME_DIR=" + runtimeFolder_->path() },
        GetParam().environment);

    const Ending ending = runViewer(GetParam().arguments, environment);
    ASSERT_TRUE(ending.status.has_value()) << "still running; standard error so far:\n" << ending.errors;
    EXPECT_EQ(1, *ending.status) << "a negative status is the signal that ended it";
    EXPECT_EQ(GetParam().line + "\n", ending.errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartWithoutADisplay, testing::ValuesIn(missingDisplays),
    [](const testing::TestParamInfo<MissingDisplay>& info) { return std::string(info.param.name); });

TEST(StartOnAnEightBitScreen, EndsWithOneLineNamingBothDepthsAndStatusOneWithoutMappingAWindow)
{
    // No skipping: a machine that cannot start Xvfb fails this test.
    std::unique_ptr<XSession> session;
    ASSERT_NO_THROW(session = std::make_unique<XSession>(8));

    // Every window mapped at the top level from here on is reported to this
    // connection, however briefly it shows.
    const std::unique_ptr<Display, int (*)(Display*)> watcher(XOpenDisplay(session->displayName().c_str()), XCloseDisplay);
    ASSERT_NE(nullptr, watcher) << "cannot connect to Xvfb on " << session->displayName();
    XSelectInput(watcher.get(), DefaultRootWindow(watcher.get()), SubstructureNotifyMask);
    XSync(watcher.get(), False);

    const Ending ending = runViewer({}, { "DISPLAY=" + session->displayName(), "QT_QPA_PLATFORM=xcb" });
    // Checked on to the end even if it still ran: what it mapped is reported too.
    EXPECT_TRUE(ending.status.has_value()) << "still running; standard error so far begins:\n"
                                           << ending.errors.substr(0, 2000);
    EXPECT_EQ(1, ending.status.value_or(1)) << "a negative status is the signal that ended it";
    EXPECT_EQ("joint-viewer: error: the screen's depth is 8 bits; the viewer needs a depth of at least 15\n", ending.errors);

    XSync(watcher.get(), False);
    int mapped = 0;
    for (XEvent event; XCheckTypedEvent(watcher.get(), MapNotify, &event);)
        ++mapped;
    EXPECT_EQ(0, mapped) << "windows mapped";
}

namespace {

// How to start the viewer so that its platform plugin, or what it needs of
// the system, fails while the display is fine, given an empty folder of the
// case's own.
struct ToolkitFailure {
    const char* name;
    void (*prepare)(const std::filesystem::path& folder);
    // The program to run, in the case's folder or the built one.
    bool runCopy;
    std::vector<std::string> (*environment)(const std::filesystem::path& folder);
    std::string (*line)(const std::filesystem::path& folder);
    // The command that runs it with a limit, if any.
    std::vector<std::string> (*wrapper)() = [] { return std::vector<std::string>(); };
};

void nothingToPrepare(const std::filesystem::path&) { }

// A copy of the program that any user may run, in a folder any user may
// enter.
void copyForAnyUser(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    copyOpenToAll(viewerUnderTest(), (folder / "joint-viewer").string());
    fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec,
        fs::perm_options::add);
}

std::vector<std::string> noEnvironment(const std::filesystem::path&)
{
    return {};
}

// A copy of the program whose qt.conf names the case's plugin folder.
void copyWithItsOwnPluginFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "plugins" / "platforms");
    std::filesystem::copy_file(viewerUnderTest(), folder / "joint-viewer");
    std::ofstream(folder / "qt.conf") << "[Paths]\nPlugins=" << (folder / "plugins").string() << "\n";
}

// Runs the viewer with at most `count` open files, soft and hard limit alike:
// its standard input, output and error take three.
template <int count>
std::vector<std::string> withOpenFiles()
{
    return { "prlimit", "--nofile=" + std::to_string(count) };
}

template <int count>
std::string tooFewFileHandles(const std::filesystem::path&)
{
    return "joint-viewer: error: too few file handles: the limit of " + std::to_string(count) + " open files leaves "
        + std::to_string(count - 3) + " free, and the viewer needs 22";
}

void PrintTo(const ToolkitFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

const ToolkitFailure toolkitFailures[] = {
    // A copy of the program whose qt.conf names an empty plugin folder.
    { "PluginNotFound", copyWithItsOwnPluginFolder, true, noEnvironment,
        [](const std::filesystem::path& folder) {
            return "joint-viewer: error: the Qt platform plugin \"xcb\" could not be found (Qt's plugin folder is \""
                + (folder / "plugins").string() + "\")";
        } },
    // The plugin's file is there but is no library: the toolkit, which cannot
    // read it, tells it as missing.
    { "PluginFileBroken",
        [](const std::filesystem::path& folder) {
            copyWithItsOwnPluginFolder(folder);
            std::ofstream(folder / "plugins" / "platforms" / "libqxcb.so").flush();
        },
        true, noEnvironment,
        [](const std::filesystem::path& folder) {
            return "joint-viewer: error: the Qt platform plugin \"xcb\" was found but could not be loaded: "
                + (folder / "plugins" / "platforms" / "libqxcb.so").string() + ": file too short";
        } },
    // The plugin is there but a library it needs is not a library.
    { "PluginLibraryBroken",
        [](const std::filesystem::path& folder) { std::ofstream(folder / "libQt6XcbQpa.so.6").flush(); }, false,
        [](const std::filesystem::path& folder) { return std::vector<std::string> { "LD_LIBRARY_PATH=" + folder.string() }; },
        [](const std::filesystem::path& folder) {
            return "joint-viewer: error: the Qt platform plugin \"xcb\" was found but could not be loaded: "
                + (folder / "libQt6XcbQpa.so.6").string() + ": file too short";
        } },
    // Too few file handles, each limit a different failure of the toolkit
    // without the check: the plugin told as missing, an abort while making its
    // event handles, a window that hangs waiting for the display.
    { "FourOpenFiles", nothingToPrepare, false, noEnvironment, tooFewFileHandles<4>, withOpenFiles<4> },
    { "SixOpenFiles", nothingToPrepare, false, noEnvironment, tooFewFileHandles<6>, withOpenFiles<6> },
    { "SevenOpenFiles", nothingToPrepare, false, noEnvironment, tooFewFileHandles<7>, withOpenFiles<7> },
    // One process for the user: the toolkit cannot start its X event reader.
    // Root is not held to the limit, so there it runs as nobody; without a
    // runtime folder the toolkit has a warning of its own to hold back too.
    { "NoThreadForTheToolkit", copyForAnyUser, true,
        [](const std::filesystem::path&) { return std::vector<std::string> { "XDG_RUNTIME_DIR" }; },
        [](const std::filesystem::path&) {
            return std::string("joint-viewer: error: the toolkit could not start a thread it needs: "
                               "Resource temporarily unavailable");
        },
        [] {
            std::vector<std::string> command { "prlimit", "--nproc=1" };
            if (geteuid() == 0)
                command.insert(command.begin(), { "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups" });
            return command;
        } },
};

class StartWithoutWhatTheToolkitNeeds : public testing::TestWithParam<ToolkitFailure> {
protected:
    void SetUp() override
    {
        ASSERT_NO_THROW(folder_ = std::make_unique<TemporaryFolder>(testing::TempDir() + "joint-viewer-plugins-"));
    }

    std::filesystem::path folder() const { return folder_->path(); }

    std::unique_ptr<TemporaryFolder> folder_;
};

}

TEST_P(StartWithoutWhatTheToolkitNeeds, EndsWithOneLineNamingTheCauseAndStatusOne)
{
    std::unique_ptr<XSession> session;
    ASSERT_NO_THROW(session = std::make_unique<XSession>());
    ASSERT_NO_THROW(GetParam().prepare(folder()));
    std::vector<std::string> environment { "DISPLAY=" + session->displayName(), "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
        "XDG_SESSION_TYPE", "QT_FATAL_WARNINGS", "QT_FATAL_CRITICALS", "QT_PLUGIN_PATH", "QT_DEBUG_PLUGINS" };
    const std::vector<std::string> added = GetParam().environment(folder());
    environment.insert(environment.end(), added.begin(), added.end());

    const Ending ending = runViewer(
        {}, environment, GetParam().runCopy ? (folder() / "joint-viewer").string() : viewerUnderTest(), GetParam().wrapper());
    ASSERT_TRUE(ending.status.has_value()) << "still running; standard error so far:\n" << ending.errors;
    EXPECT_EQ(1, *ending.status) << "a negative status is the signal that ended it";
    EXPECT_EQ(GetParam().line(folder()) + "\n", ending.errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartWithoutWhatTheToolkitNeeds, testing::ValuesIn(toolkitFailures),
    [](const testing::TestParamInfo<ToolkitFailure>& info) { return std::string(info.param.name); });

// A warning that is no failure by itself, made fatal by a developer's
// setting while the display is fine.
TEST(StartWithFatalWarnings, EndsWithOneLineQuotingTheFatalWarningAndStatusOne)
{
    std::unique_ptr<XSession> session;
    ASSERT_NO_THROW(session = std::make_unique<XSession>());
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(nullptr, user);

    const Ending ending = runViewer({}, { "DISPLAY=" + session->displayName(), "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR",
        "QT_FATAL_WARNINGS=1", "QT_FATAL_CRITICALS" });
    ASSERT_TRUE(ending.status.has_value()) << "still running; standard error so far:\n" << ending.errors;
    EXPECT_EQ(1, *ending.status) << "a negative status is the signal that ended it";
    EXPECT_EQ(std::string("joint-viewer: error: QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-")
            + user->pw_name + "'\n",
        ending.errors);
}

namespace {

// A limit that leaves the viewer enough, though less than it once took.
struct ScarceButEnough {
    const char* name;
    std::vector<std::string> wrapper;
    // AddressSanitizer reserves terabytes of address space for itself.
    bool limitsAddressSpace;
};

void PrintTo(const ScarceButEnough& scarce, std::ostream* out)
{
    *out << scarce.name;
}

const ScarceButEnough scarceButEnough[] = {
    // Thread stacks and a malloc arena for each decoding thread once took
    // more than this before the toolkit started its own threads.
    { "AddressSpace320MB", { "prlimit", "--as=" + std::to_string(320 << 20) }, true },
    { "AddressSpace380MB", { "prlimit", "--as=" + std::to_string(380 << 20) }, true },
    // A soft limit too low for the toolkit, under a hard one that is not.
    { "SoftLimitOfSevenOpenFiles", { "prlimit", "--nofile=7:1024" }, false },
};

class StartWithScarceLimits : public testing::TestWithParam<ScarceButEnough> { };

}

TEST_P(StartWithScarceLimits, OpensAWindowThatEscEnds)
{
#ifdef JOINT_SANITIZED
    if (GetParam().limitsAddressSpace)
        GTEST_SKIP() << "AddressSanitizer cannot run with its address space limited";
#endif
    std::unique_ptr<XSession> session;
    ASSERT_NO_THROW(session = std::make_unique<XSession>());
    WrappedViewer viewer(GetParam().wrapper, viewerUnderTest(), {},
        { "DISPLAY=" + session->displayName(), "QT_QPA_PLATFORM=xcb" });
    EXPECT_NE(0u, session->findWindow(description::title, 10s)) << "no window titled with the instructions appeared";

    // Esc is typed until the window has the focus and acts on it; a window
    // that does not answer never ends.
    std::optional<int> status;
    for (int attempt = 0; attempt < 10 && !status; ++attempt) {
        session->typeKey("Escape");
        status = viewer.process().waitForExit(500ms);
    }
    EXPECT_EQ(0, status.value_or(-1000)) << "-1000: still running after Esc; standard error begins:\n"
                                         << viewer.errors().substr(0, 4096);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartWithScarceLimits, testing::ValuesIn(scarceButEnough),
    [](const testing::TestParamInfo<ScarceButEnough>& info) { return std::string(info.param.name); });
