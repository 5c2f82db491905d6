#include "DranelWindow.h"

#include "Description.h"
#include "HandlerGuard.h"
#include "PointerScale.h"
#include "TickInterval.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

namespace {

// The button and shift states as the pointer-motion handler takes them:
// one bit each for the primary, secondary and middle button, and for Shift,
// Ctrl and Alt.
std::int16_t buttonState(Qt::MouseButtons buttons)
{
    return static_cast<std::int16_t>((buttons.testFlag(Qt::LeftButton) ? 1 : 0)
        | (buttons.testFlag(Qt::RightButton) ? 2 : 0) | (buttons.testFlag(Qt::MiddleButton) ? 4 : 0));
}

std::int16_t shiftState(Qt::KeyboardModifiers modifiers)
{
    return static_cast<std::int16_t>((modifiers.testFlag(Qt::ShiftModifier) ? 1 : 0)
        | (modifiers.testFlag(Qt::ControlModifier) ? 2 : 0) | (modifiers.testFlag(Qt::AltModifier) ? 4 : 0));
}

constexpr std::int16_t escapeCode = 27;

}

DranelWindow::DranelWindow(const HolderPictures& pictures)
    : Picture1(this)
    , Timer1(&Picture1)
    , platform_(Picture1, Timer1, refreshPeriodMs(screen()->refreshRate()), pictures)
    , dranel_(platform_)
    , normalState_(*this)
{
    setWindowTitle(QString::fromLatin1(description::title));
    setFixedSize(description::clientWidth, description::clientHeight);

    Picture1.setObjectName("Picture1");
    Picture1.setGeometry(0, 0, description::pictureAreaWidth, description::pictureAreaHeight);
    Picture1.setFocusPolicy(Qt::StrongFocus);
    Picture1.setMouseTracking(true);
    Picture1.installEventFilter(this);
    // Given now, the focus is Picture1's from the first showing on.
    Picture1.setFocus();

    Timer1.setObjectName("Timer1");
    Timer1.setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, [this] { guarded([this] { dranel_.Timer1_Timer(); }); });
    Timer1.start(description::timerIntervalMs);
}

void DranelWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    normalState_.watch();
    // Window managers activate a new window; without one nothing would, and
    // typed keys would go to whatever window is under the pointer.
    activateWindow();
    // Activation comes from the event loop once the window is on screen, not
    // from the window system: a bare X server reports it only after a click.
    QTimer::singleShot(0, this, [this] { guarded([this] { dranel_.Form_Activate(); }); });
}

void DranelWindow::closeEvent(QCloseEvent* event)
{
    // Closing ends the program through the event loop; no tick may come
    // between the close and the loop's end.
    Timer1.stop();
    QWidget::closeEvent(event);
}

bool DranelWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &Picture1 && pictureAreaInput(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Turns one of Picture1's input events into its handler call; false for
// the events that have no handler and get Qt's own handling.
bool DranelWindow::pictureAreaInput(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            primaryPressed_ = true;
        break;
    case QEvent::MouseButtonRelease: {
        // A click is a press and a release of the primary button on the area
        // where it shows; the release after a double-click has no press of
        // its own.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !primaryPressed_)
            break;
        primaryPressed_ = false;
        if (Picture1.visibleRegion().contains(mouse->position().toPoint()))
            guarded([this] { dranel_.Picture1_Click(); });
        break;
    }
    case QEvent::MouseButtonDblClick:
        // Qt sends the second press of a double-click as this event alone.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            primaryPressed_ = false;
            guarded([this] { dranel_.Picture1_DblClick(); });
        }
        break;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const ScalePosition at = toPictureScale(mouse->position());
        const std::int16_t button = buttonState(mouse->buttons());
        const std::int16_t shift = shiftState(mouse->modifiers());
        guarded([&] { dranel_.Picture1_MouseMove(button, shift, at.X, at.Y); });
        break;
    }
    case QEvent::KeyPress: {
        // Each UTF-16 unit the key types is one character; Esc may come
        // without text on some keyboards but is always the character 27.
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (text.isEmpty() && key->key() == Qt::Key_Escape) {
            guarded([this] { dranel_.Picture1_KeyPress(escapeCode); });
            break;
        }
        for (const QChar unit : text) {
            const auto code = static_cast<std::int16_t>(unit.unicode());
            guarded([&] { dranel_.Picture1_KeyPress(code); });
        }
        break;
    }
    default:
        return false;
    }
    return true;
}
