#include "StartUp.h"

#include "HandlerGuard.h"

#include <QScreen>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace {

struct HeldMessage {
    QtMsgType type;
    std::optional<std::string> file;
    int line;
    std::optional<std::string> function;
    std::optional<std::string> category;
    QString text;
};

// Qt's message handler is a plain function, so what it needs lives here, and
// only between a StartUp's construction and its finish().
struct Holding {
    std::mutex mutex;
    bool active = false;
    QtMessageHandler previous = nullptr;
    std::string noDisplay;
    std::vector<HeldMessage> messages;
};

Holding holding;

std::optional<std::string> copied(const char* text)
{
    return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

const char* pointerTo(const std::optional<std::string>& text)
{
    return text ? text->c_str() : nullptr;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The value of an option as Qt reads it: "-name value" or "--name value",
// the last one counting.
std::optional<std::string> optionValue(int argc, char* argv[], std::string_view name)
{
    std::optional<std::string> value;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument.starts_with("--"))
            argument.remove_prefix(1);
        if (argument.starts_with('-') && argument.substr(1) == name)
            value = argv[++i];
    }
    return value;
}

// The platforms Qt tries, in its order: those of -platform, else those of
// QT_QPA_PLATFORM ("name:options", separated by ';'), else this build's own
// choice, X11 with Wayland before it when the session is a Wayland one.
std::vector<std::string> platformsTried(int argc, char* argv[])
{
    std::string names = optionValue(argc, argv, "platform").value_or(environment("QT_QPA_PLATFORM"));
    if (names.empty()) {
        const bool waylandSession = std::getenv("WAYLAND_DISPLAY") != nullptr || environment("XDG_SESSION_TYPE") == "wayland";
        names = waylandSession ? "wayland;xcb" : "xcb";
    }
    std::vector<std::string> platforms;
    std::string_view rest = names;
    while (!rest.empty()) {
        const std::string_view entry = rest.substr(0, rest.find(';'));
        rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
        const std::string_view name = entry.substr(0, entry.find(':'));
        if (!name.empty())
            platforms.emplace_back(name);
    }
    return platforms;
}

std::string xDisplay(int argc, char* argv[])
{
    return optionValue(argc, argv, "display").value_or(environment("DISPLAY"));
}

std::string displayTried(const std::string& platform, int argc, char* argv[])
{
    if (platform == "xcb") {
        const std::string display = xDisplay(argc, argv);
        return display.empty() ? "X11 with DISPLAY not set" : "the X11 display \"" + display + "\"";
    }
    if (platform.starts_with("wayland")) {
        const std::string display = environment("WAYLAND_DISPLAY");
        return "the Wayland display \"" + (display.empty() ? std::string("wayland-0") : display) + "\"";
    }
    return "the \"" + platform + "\" platform";
}

std::string noDisplayLine(int argc, char* argv[])
{
    const std::vector<std::string> platforms = platformsTried(argc, argv);
    if (platforms == std::vector<std::string> { "xcb" } && xDisplay(argc, argv).empty()
        && environment("WAYLAND_DISPLAY").empty())
        return "no display could be opened: neither DISPLAY nor WAYLAND_DISPLAY is set";
    std::string tried;
    for (const std::string& platform : platforms)
        tried += (tried.empty() ? "" : ", then ") + displayTried(platform, argc, argv);
    return "no display could be opened (tried " + tried + ")";
}

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    std::unique_lock lock(holding.mutex);
    // A message from another thread may come as the holding back ends.
    if (!holding.active) {
        const QtMessageHandler previous = holding.previous;
        lock.unlock();
        previous(type, context, text);
        return;
    }
    // The toolkit's start-up fails this way when no platform could be opened;
    // any other failure is told in its own words. Reported from here, before
    // Qt aborts.
    if (type == QtFatalMsg)
        reportFailure(text.contains(QLatin1String("platform plugin")) ? holding.noDisplay.c_str() : qPrintable(text));
    holding.messages.push_back(
        { type, copied(context.file), context.line, copied(context.function), copied(context.category), text });
}

// Ends the holding back, passing the held messages on or dropping them.
void release(bool passOn)
{
    std::vector<HeldMessage> messages;
    QtMessageHandler previous = nullptr;
    {
        const std::scoped_lock lock(holding.mutex);
        if (!holding.active)
            return;
        holding.active = false;
        previous = holding.previous;
        qInstallMessageHandler(previous);
        messages.swap(holding.messages);
    }
    if (!passOn)
        return;
    for (const HeldMessage& message : messages) {
        const QMessageLogContext context(
            pointerTo(message.file), message.line, pointerTo(message.function), pointerTo(message.category));
        previous(message.type, context, message.text);
    }
}

}

StartUp::StartUp(int argc, char* argv[])
{
    const std::scoped_lock lock(holding.mutex);
    Q_ASSERT(!holding.active);
    holding.active = true;
    holding.noDisplay = noDisplayLine(argc, argv);
    holding.previous = qInstallMessageHandler(hold);
}

StartUp::~StartUp()
{
    release(true);
}

std::string StartUp::finish(const QScreen* screen)
{
    std::string problem;
    if (screen != nullptr && screen->depth() < leastScreenDepth) {
        problem = "the screen's depth is " + std::to_string(screen->depth())
            + " bits; the viewer needs a depth of at least " + std::to_string(leastScreenDepth);
    }
    release(problem.empty());
    return problem;
}
