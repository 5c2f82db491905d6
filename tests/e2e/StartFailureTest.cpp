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

Ending runViewer(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
    const std::string& program = viewerUnderTest())
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> errors(std::tmpfile(), std::fclose);
    if (!errors)
        throw std::runtime_error("cannot make a file for the viewer's standard error");
    Ending ending;
    {
        ChildProcess viewer(program, arguments, environment, -1, fileno(errors.get()));
        ending.status = viewer.waitForExit(10s);
    }
    std::rewind(errors.get());
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, errors.get())) > 0;)
        ending.errors.append(buffer, got);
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

// How to start the viewer so that its platform plugin fails while the
// display is fine, given an empty folder of the case's own.
struct PluginFailure {
    const char* name;
    void (*prepare)(const std::filesystem::path& folder);
    // The program to run, in the case's folder or the built one.
    bool runCopy;
    std::vector<std::string> (*environment)(const std::filesystem::path& folder);
    std::string (*line)(const std::filesystem::path& folder);
};

void PrintTo(const PluginFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

const PluginFailure pluginFailures[] = {
    // A copy of the program whose qt.conf names an empty plugin folder.
    { "PluginNotFound",
        [](const std::filesystem::path& folder) {
            std::filesystem::create_directory(folder / "plugins");
            std::filesystem::copy_file(viewerUnderTest(), folder / "joint-viewer");
            std::ofstream(folder / "qt.conf") << "[Paths]\nPlugins=" << (folder / "plugins").string() << "\n";
        },
        true, [](const std::filesystem::path&) { return std::vector<std::string>(); },
        [](const std::filesystem::path& folder) {
            return "joint-viewer: error: the Qt platform plugin \"xcb\" could not be found (Qt's plugin folder is \""
                + (folder / "plugins").string() + "\")";
        } },
    // The plugin is there but a library it needs is not a library.
    { "PluginLibraryBroken",
        [](const std::filesystem::path& folder) { std::ofstream(folder / "libQt6XcbQpa.so.6").flush(); }, false,
        [](const std::filesystem::path& folder) { return std::vector<std::string> { "LD_LIBRARY_PATH=" + folder.string() }; },
        [](const std::filesystem::path&) {
            return std::string("joint-viewer: error: the Qt platform plugin \"xcb\" was found but could not be loaded");
        } },
};

class StartWithoutItsPlatformPlugin : public testing::TestWithParam<PluginFailure> {
protected:
    void SetUp() override
    {
        ASSERT_NO_THROW(folder_ = std::make_unique<TemporaryFolder>(testing::TempDir() + "joint-viewer-plugins-"));
    }

    std::filesystem::path folder() const { return folder_->path(); }

    std::unique_ptr<TemporaryFolder> folder_;
};

}

TEST_P(StartWithoutItsPlatformPlugin, EndsWithOneLineNamingThePluginAndStatusOne)
{
    std::unique_ptr<XSession> session;
    ASSERT_NO_THROW(session = std::make_unique<XSession>());
    ASSERT_NO_THROW(GetParam().prepare(folder()));
    std::vector<std::string> environment { "DISPLAY=" + session->displayName(), "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
        "XDG_SESSION_TYPE", "QT_FATAL_WARNINGS", "QT_FATAL_CRITICALS", "QT_PLUGIN_PATH", "QT_DEBUG_PLUGINS" };
    const std::vector<std::string> added = GetParam().environment(folder());
    environment.insert(environment.end(), added.begin(), added.end());

    const Ending ending
        = runViewer({}, environment, GetParam().runCopy ? (folder() / "joint-viewer").string() : viewerUnderTest());
    ASSERT_TRUE(ending.status.has_value()) << "still running; standard error so far:\n" << ending.errors;
    EXPECT_EQ(1, *ending.status) << "a negative status is the signal that ended it";
    EXPECT_EQ(GetParam().line(folder()) + "\n", ending.errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartWithoutItsPlatformPlugin, testing::ValuesIn(pluginFailures),
    [](const testing::TestParamInfo<PluginFailure>& info) { return std::string(info.param.name); });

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
