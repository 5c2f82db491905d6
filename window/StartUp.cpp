#include "StartUp.h"

#include "Failure.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QString>

#include <dlfcn.h>
#include <wayland-client-core.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// A message of the toolkit, or a line of the Wayland client library, which
// writes straight to stderr unless given a handler.
struct HeldMessage {
    QtMsgType type;
    std::optional<std::string> file;
    int line;
    std::optional<std::string> function;
    std::optional<std::string> category;
    QString text;
    bool fromWayland = false;
};

// One platform the toolkit tried, as its messages tell it.
struct Attempt {
    bool display; // the plugin loaded but its display did not open
    std::string text;
};

// Qt's message handler is a plain function, so what it needs lives here, and
// only between a StartUp's construction and its finish().
struct Holding {
    std::mutex mutex;
    bool active = false;
    QtMessageHandler previous = nullptr;
    std::vector<HeldMessage> messages;
    // What the platforms' messages have told so far: the display the last
    // plugin failed to open, the Wayland library's complaints, the attempts.
    std::optional<std::string> displayFailed;
    std::vector<std::string> waylandComplaints;
    std::vector<Attempt> attempts;
    // Qt's own countdowns to a fatal warning or critical, which it checks
    // only after the handler has returned.
    int fatalWarnings = 0;
    int fatalCriticals = 0;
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

// A countdown setting read as Qt reads it: unset or empty is off, a number
// counts down, anything else is one.
int countdown(const char* name)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        return 0;
    bool ok = false;
    const int count = value.toInt(&ok, 0);
    return ok ? count : 1;
}

// Whether Qt ends the program after this message, counting it down as Qt
// 6.4 does: criticals only for QT_FATAL_CRITICALS, warnings for
// QT_FATAL_WARNINGS.
bool dueToBeFatal(QtMsgType type)
{
    int* count = type == QtCriticalMsg ? &holding.fatalCriticals : type == QtWarningMsg ? &holding.fatalWarnings : nullptr;
    return count != nullptr && *count != 0 && (*count)-- == 1;
}

// The text between the first pair of double quotes.
std::string quoted(const QString& text)
{
    const qsizetype start = text.indexOf(QLatin1Char('"'));
    const qsizetype end = start < 0 ? -1 : text.indexOf(QLatin1Char('"'), start + 1);
    return end < 0 ? std::string() : text.mid(start + 1, end - start - 1).toStdString();
}

std::string waylandDisplayTried()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    std::string tried = std::string("the Wayland display \"") + (name == nullptr || *name == '\0' ? "wayland-0" : name) + "\"";
    for (const std::string& complaint : holding.waylandComplaints)
        tried += (&complaint == &holding.waylandComplaints.front() ? ": " : "; ") + complaint;
    holding.waylandComplaints.clear();
    return tried;
}

// The dynamic loader's reason why a file in the toolkit's platform plugin
// folders named for `plugin` cannot be loaded, or nothing if each of them
// loads (another plugin whose name holds this one's, or none at all). Asked
// only when the toolkit could not start: a file that loads stays loaded.
std::optional<std::string> pluginLoadFailure(const std::string& plugin)
{
    std::vector<std::filesystem::path> folders;
    for (const QString& folder : qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
        folders.emplace_back(folder.toStdString() + "/platforms");
    folders.emplace_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (plugin.empty() || entry.path().filename().string().find(plugin) == std::string::npos
                || !entry.is_regular_file(error))
                continue;
            if (dlopen(entry.path().c_str(), RTLD_LAZY | RTLD_LOCAL) == nullptr) {
                const char* reason = dlerror();
                return reason == nullptr ? entry.path().string() : std::string(reason);
            }
        }
    }
    return std::nullopt;
}

std::string foundButNotLoaded(const std::string& plugin, const std::optional<std::string>& reason)
{
    return "the Qt platform plugin \"" + plugin + "\" was found but could not be loaded" + (reason ? ": " + *reason : "");
}

// Follows the platform plugins' messages: a display that did not open comes
// before the message that its plugin could not be loaded.
void follow(const QMessageLogContext& context, const QString& text)
{
    const std::string_view category = context.category == nullptr ? "" : context.category;
    const QLatin1String xFailure("could not connect to display ");
    if (category == "qt.qpa.xcb" && text.startsWith(xFailure)) {
        const std::string display = text.mid(xFailure.size()).toStdString();
        holding.displayFailed = display.empty() ? "X11 with DISPLAY not set" : "the X11 display \"" + display + "\"";
    } else if (text.startsWith(QLatin1String("Failed to create wl_display"))) {
        holding.displayFailed = waylandDisplayTried();
    } else if (category == "qt.qpa.plugin" && text.startsWith(QLatin1String("Could not find the Qt platform plugin"))) {
        // Qt does not tell a plugin file it cannot read from no file at all.
        const std::string plugin = quoted(text);
        const std::optional<std::string> unloadable = pluginLoadFailure(plugin);
        holding.attempts.push_back({ false,
            unloadable ? foundButNotLoaded(plugin, unloadable)
                       : "the Qt platform plugin \"" + plugin + "\" could not be found (Qt's plugin folder is \""
                    + QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "\")" });
        holding.displayFailed.reset();
    } else if (category == "qt.qpa.plugin" && text.startsWith(QLatin1String("Could not load the Qt platform plugin"))) {
        if (holding.displayFailed)
            holding.attempts.push_back({ true, *holding.displayFailed });
        else
            holding.attempts.push_back({ false, foundButNotLoaded(quoted(text), pluginLoadFailure(quoted(text))) });
        holding.displayFailed.reset();
    }
}

// The one line for Qt's fatal "no platform plugin could be initialized".
std::string noPlatformLine(const QString& fatal)
{
    const std::vector<Attempt>& attempts = holding.attempts;
    if (attempts.empty())
        return fatal.toStdString();
    bool displaysOnly = true;
    for (const Attempt& attempt : attempts)
        displaysOnly = displaysOnly && attempt.display;
    if (displaysOnly && attempts.size() == 1 && attempts.front().text == "X11 with DISPLAY not set"
        && std::getenv("WAYLAND_DISPLAY") == nullptr)
        return "no display could be opened: neither DISPLAY nor WAYLAND_DISPLAY is set";
    std::string tried;
    for (const Attempt& attempt : attempts) {
        tried += tried.empty() ? "" : ", then ";
        tried += displaysOnly || !attempt.display ? attempt.text : "no display could be opened with " + attempt.text;
    }
    return displaysOnly ? "no display could be opened (tried " + tried + ")" : tried;
}

// A thread of the toolkit that did not start (its X event reader, its D-Bus
// connection) leaves a window that never answers, or a program waiting for
// it for ever: this ends it instead, at start-up or later.
void endIfNoThread(const QString& text)
{
    const QLatin1String noThread("QThread::start: Thread creation error");
    if (!text.startsWith(noThread))
        return;
    // "... (Resource temporarily unavailable)"
    const qsizetype open = text.indexOf(QLatin1Char('('), noThread.size());
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    const std::string reason = open < 0 || close < open ? std::string() : text.mid(open + 1, close - open - 1).toStdString();
    reportFailure(("the toolkit could not start a thread it needs" + (reason.empty() ? "" : ": " + reason)).c_str());
}

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    endIfNoThread(text);
    std::unique_lock lock(holding.mutex);
    // A message from another thread may come as the holding back ends.
    if (!holding.active) {
        const QtMessageHandler previous = holding.previous;
        lock.unlock();
        previous(type, context, text);
        return;
    }
    follow(context, text);
    // Reported from here, before Qt aborts: the toolkit's start-up fails this
    // way when no platform could be opened; any other fatal message is told
    // in its own words.
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin")))
        reportFailure(noPlatformLine(text).c_str());
    if (type == QtFatalMsg || dueToBeFatal(type))
        reportFailure(qPrintable(text));
    holding.messages.push_back(
        { type, copied(context.file), context.line, copied(context.function), copied(context.category), text });
}

std::string formatted(const char* format, va_list arguments)
{
    va_list counting;
    va_copy(counting, arguments);
    const int size = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    std::string line(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(line.data(), line.size() + 1, format, arguments);
    return line;
}

// What the Wayland library does without a handler.
void printWaylandLine(const char* format, va_list arguments)
{
    std::vfprintf(stderr, format, arguments);
}

void holdWaylandLine(const char* format, va_list arguments)
{
    std::unique_lock lock(holding.mutex);
    if (!holding.active) {
        lock.unlock();
        printWaylandLine(format, arguments);
        return;
    }
    const std::string line = formatted(format, arguments);
    // "error: what went wrong.\n", told as the cause of the display failing.
    std::string_view complaint = line;
    if (complaint.starts_with("error: "))
        complaint.remove_prefix(7);
    while (!complaint.empty() && (complaint.back() == '\n' || complaint.back() == '.'))
        complaint.remove_suffix(1);
    holding.waylandComplaints.emplace_back(complaint);
    holding.messages.push_back({ QtWarningMsg, {}, 0, {}, {}, QString::fromStdString(line), true });
}

// Ends the holding back, passing the held messages on or dropping them. The
// handler stays, passing every message on, to watch for a missing thread.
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
        wl_log_set_handler_client(printWaylandLine);
        messages.swap(holding.messages);
        holding.attempts.clear();
        holding.waylandComplaints.clear();
        holding.displayFailed.reset();
    }
    if (!passOn)
        return;
    for (const HeldMessage& message : messages) {
        if (message.fromWayland) {
            std::fputs(qPrintable(message.text), stderr);
            continue;
        }
        const QMessageLogContext context(
            pointerTo(message.file), message.line, pointerTo(message.function), pointerTo(message.category));
        previous(message.type, context, message.text);
    }
}

}

StartUp::StartUp()
{
    const std::scoped_lock lock(holding.mutex);
    Q_ASSERT(!holding.active);
    holding.active = true;
    holding.fatalWarnings = countdown("QT_FATAL_WARNINGS");
    holding.fatalCriticals = countdown("QT_FATAL_CRITICALS");
    holding.previous = qInstallMessageHandler(hold);
    // The Qt Wayland plugin uses this same library, loaded with the program.
    wl_log_set_handler_client(holdWaylandLine);
}

StartUp::~StartUp()
{
    release(true);
    qInstallMessageHandler(holding.previous);
}

std::string StartUp::finish(const QScreen* screen)
{
    std::string problem;
    if (screen == nullptr) {
        problem = "the platform \"" + QGuiApplication::platformName().toStdString() + "\" has no screen to show the window on";
    } else if (screen->depth() < leastScreenDepth) {
        problem = "the screen's depth is " + std::to_string(screen->depth())
            + " bits; the viewer needs a depth of at least " + std::to_string(leastScreenDepth);
    }
    release(problem.empty());
    return problem;
}
