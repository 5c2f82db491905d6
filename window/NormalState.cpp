#include "NormalState.h"

#include "ConfigureNotice.h"

#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

constexpr Qt::WindowStates sizedByTheWindowSystem = Qt::WindowMaximized | Qt::WindowFullScreen;

}

NormalState::NormalState(QWidget& window)
    : window_(window)
{
}

NormalState::~NormalState()
{
    if (QWindow* native = window_.windowHandle())
        native->removeEventFilter(this);
}

void NormalState::watch()
{
    fixedSize_ = window_.maximumSize();
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && !notice_)
        notice_ = std::make_unique<ConfigureNotice>(*this);
    // The state and the size the window system has applied come as these events.
    window_.windowHandle()->installEventFilter(this);
}

void NormalState::aboutToConfigure(QSize size, bool maximized)
{
    // The size the window has already needs nothing.
    if (maximized && !size.isEmpty() && size != window_.windowHandle()->frameGeometry().size())
        allowAnySize();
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

void NormalState::stateApplied(QWindow& native)
{
    const Qt::WindowStates states = native.windowStates();
    const Qt::WindowStates sized = states & sizedByTheWindowSystem;
    if (!sized) {
        asked_ = accepted_ = {};
        keepFixedSize();
        return;
    }
    if (sized == accepted_)
        return;
    if (sized == asked_) {
        // The answer to the request for the normal state: the window system insists.
        accepted_ = sized;
        asked_ = {};
        return;
    }
    asked_ = sized;
    accepted_ = {};
    // Asked from the event loop rather than from inside this report, so that
    // the request leaves at once instead of with the next event.
    QMetaObject::invokeMethod(
        &native, [&native, states] { native.setWindowStates(states & ~sizedByTheWindowSystem); }, Qt::QueuedConnection);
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
