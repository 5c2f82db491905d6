#include "NormalState.h"

#include "ConfigureNotice.h"
#include "DeletedStateNotice.h"

#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client-core.h>

#include <memory>

namespace {

// The requests of the stable xdg_toplevel interface that leave a state.
constexpr std::uint32_t unsetMaximized = 10;
constexpr std::uint32_t unsetFullScreen = 12;

// Sends the request to leave the state that `wanted` drops from `given`,
// straight to the compositor: the toolkit sends only what differs from the
// state it has applied, and this one is not applied yet.
void askCompositor(QWindow& window, Qt::WindowStates given, Qt::WindowStates wanted)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    void* toplevel = native == nullptr ? nullptr : native->nativeResourceForWindow("xdg_toplevel", &window);
    if (toplevel == nullptr)
        return;
    auto* proxy = static_cast<wl_proxy*>(toplevel);
    const Qt::WindowStates left = given & ~wanted;
    if (left.testFlag(Qt::WindowFullScreen))
        wl_proxy_marshal_flags(proxy, unsetFullScreen, nullptr, wl_proxy_get_version(proxy), 0);
    if (left.testFlag(Qt::WindowMaximized))
        wl_proxy_marshal_flags(proxy, unsetMaximized, nullptr, wl_proxy_get_version(proxy), 0);
}

}

NormalState::NormalState(QWidget& window)
    : window_(window)
{
    answerWait_.setSingleShot(true);
    answerWait_.setInterval(answerWaitMs);
    connect(&answerWait_, &QTimer::timeout, this, [this] { ask(); });
}

NormalState::~NormalState()
{
    if (QWindow* native = window_.windowHandle())
        native->removeEventFilter(this);
}

void NormalState::watch()
{
    fixedSize_ = window_.maximumSize();
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")) && !configureNotice_)
        configureNotice_ = std::make_unique<ConfigureNotice>(*this);
    if (platform == QLatin1String("xcb") && !deletedStateNotice_)
        deletedStateNotice_ = std::make_unique<DeletedStateNotice>(window_.windowHandle()->winId());
    // The state and the size the window system has applied come as these events.
    window_.windowHandle()->installEventFilter(this);
}

void NormalState::aboutToConfigure(QSize size, Qt::WindowStates states)
{
    // The size the window has in the normal state needs nothing.
    const QSize normalFrame = fixedSize_.grownBy(window_.windowHandle()->frameMargins());
    if (states.testFlag(Qt::WindowMaximized) && !size.isEmpty() && size != normalFrame)
        allowAnySize();
    // A maximized or full-screen state with no size (weston gives one when
    // its two states cross) fits no window: nothing is drawn while the window
    // asks to leave it, as drawing would commit the window to it.
    lastTakeable_ = !(states & sizedByTheWindowSystem) || !size.isEmpty();
    if (!lastTakeable_)
        window_.setUpdatesEnabled(false);
    given(states);
}

bool NormalState::eventFilter(QObject* watched, QEvent* event)
{
    auto* native = qobject_cast<QWindow*>(watched);
    if (native != nullptr && event->type() == QEvent::WindowStateChange)
        stateApplied(*native);
    else if (native != nullptr && event->type() == QEvent::Resize)
        resized(static_cast<QResizeEvent*>(event)->size());
    return QObject::eventFilter(watched, event);
}

void NormalState::given(Qt::WindowStates states)
{
    given_ = states;
    answerWait_.stop();
    if (!requests_.given(states))
        return;
    if (configureNotice_) {
        ask();
        return;
    }
    // Asked from the event loop rather than from inside this report, so that
    // the request leaves at once instead of with the next event.
    QMetaObject::invokeMethod(this, [this] { ask(); }, Qt::QueuedConnection);
}

// Asks for the next state, or again where the window system did not answer.
void NormalState::ask()
{
    const std::optional<Qt::WindowStates> wanted = requests_.toAsk(given_);
    if (!wanted) {
        drawAgain();
        return;
    }
    if (configureNotice_)
        askCompositor(*window_.windowHandle(), given_, *wanted);
    else
        window_.windowHandle()->setWindowStates(*wanted);
    requests_.asked();
    answerWait_.start();
}

void NormalState::stateApplied(QWindow& native)
{
    const Qt::WindowStates states = native.windowStates();
    if (!(states & sizedByTheWindowSystem))
        keepFixedSize();
    // A compositor makes the state it configured current only with the
    // window's next drawing, which a picture left unchanged would not bring.
    // The window is covered by opaque children: they are what is drawn.
    for (QWidget* child : window_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->update();
    if (lastTakeable_)
        drawAgain();
    // A Wayland compositor's states are judged as it configures them.
    if (!configureNotice_)
        given(states);
}

// Setting it again unchanged does nothing, so whether drawing waits needs no
// flag of its own.
void NormalState::drawAgain()
{
    window_.setUpdatesEnabled(true);
}

void NormalState::resized(QSize size)
{
    if (window_.windowHandle()->windowStates() & sizedByTheWindowSystem)
        return;
    if (size == fixedSize_ || size == refusedSize_) {
        // The fixed size again, or a size given again after the window asked to leave it.
        refusedSize_ = size == fixedSize_ ? QSize() : size;
        return;
    }
    refusedSize_ = size;
    QMetaObject::invokeMethod(
        &window_,
        [this] {
            if (!(window_.windowHandle()->windowStates() & sizedByTheWindowSystem))
                window_.resize(fixedSize_);
        },
        Qt::QueuedConnection);
}

// The toolkit ignores limits set again unchanged, so neither needs to know
// whether the limits are lifted now.
void NormalState::allowAnySize()
{
    window_.setMinimumSize(0, 0);
    window_.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void NormalState::keepFixedSize()
{
    window_.setMinimumSize(fixedSize_);
    window_.setMaximumSize(fixedSize_);
}
