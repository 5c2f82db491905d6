#include "Processes.h"
#include "XSession.h"

#include <gtest/gtest.h>

// After every other header: Xlib's macros clash with C++ names.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

Ending runViewer(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> errors(std::tmpfile(), std::fclose);
    if (!errors)
        throw std::runtime_error("cannot make a file for the viewer's standard error");
    Ending ending;
    {
        ChildProcess viewer(VIEWER_PATH, arguments, environment, -1, fileno(errors.get()));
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
        std::string folder = testing::TempDir() + "joint-viewer-runtime-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder.data()));
        runtimeFolder_ = folder;
    }

    void TearDown() override
    {
        if (!runtimeFolder_.empty())
            std::filesystem::remove_all(runtimeFolder_);
    }

    std::string runtimeFolder_;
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
};

}

TEST_P(StartWithoutADisplay, EndsWithOneLineNamingTheDisplayAndStatusOne)
{
    // Whatever the session running the tests has, the viewer sees only the case's settings.
    std::vector<std::string> environment { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
        "XDG_RUNTIME_DIR=" + runtimeFolder_ };
    environment.insert(environment.end(), GetParam().environment.begin(), GetParam().environment.end());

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
