#include "NormalState.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

constexpr Qt::WindowStates sizedByTheWindowSystem = Qt::WindowMaximized | Qt::WindowFullScreen;

}

NormalState::NormalState(QWidget& window)
    : window_(window)
{
}

void NormalState::watch()
{
    QWindow* native = window_.windowHandle();
    // The toolkit reports a state it asks for here, before the window system
    // answers, so the size is free by the time the answer is applied.
    connect(native, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        if (sizedByTheWindowSystem.testFlag(state))
            allowAnySize();
    });
    // The state the window system has applied comes as this event alone.
    native->installEventFilter(this);
}

bool NormalState::eventFilter(QObject* watched, QEvent* event)
{
    auto* native = qobject_cast<QWindow*>(watched);
    if (native != nullptr && event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates applied = native->windowStates();
        if (applied & sizedByTheWindowSystem) {
            allowAnySize();
            // Asked from the event loop rather than from inside this report,
            // so that the request leaves at once instead of with the next event.
            QMetaObject::invokeMethod(
                native, [native, applied] { native->setWindowStates(applied & ~sizedByTheWindowSystem); },
                Qt::QueuedConnection);
        } else if (!maximum_.isEmpty()) {
            window_.setMinimumSize(std::exchange(minimum_, QSize()));
            window_.setMaximumSize(std::exchange(maximum_, QSize()));
        }
    }
    return QObject::eventFilter(watched, event);
}

void NormalState::allowAnySize()
{
    if (!maximum_.isEmpty())
        return;
    minimum_ = window_.minimumSize();
    maximum_ = window_.maximumSize();
    window_.setMinimumSize(0, 0);
    window_.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}
