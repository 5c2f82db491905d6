#include "ConfigureNotice.h"

#include "NormalState.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QRegularExpression>
#include <QString>
#include <QThread>

#include <atomic>
#include <utility>

namespace {

constexpr char waylandCategory[] = "qt.qpa.wayland";

// Qt's message handler and category filter are plain functions, so what they
// need lives here, while a ConfigureNotice exists.
std::atomic<NormalState*> target { nullptr };
std::atomic<bool> userShowsDebug { false };
QtMessageHandler previousHandler = nullptr;
QLoggingCategory::CategoryFilter previousFilter = nullptr;

void filter(QLoggingCategory* category)
{
    if (previousFilter != nullptr)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), waylandCategory) == 0) {
        userShowsDebug = category->isDebugEnabled();
        category->setEnabled(QtDebugMsg, true);
    }
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtDebugMsg && qstrcmp(context.category, waylandCategory) == 0) {
        QSize size;
        Qt::WindowStates states;
        NormalState* notified = target;
        if (notified != nullptr && readConfigureLine(text, size, states)) {
            // The first configure is applied straight after this line, inside
            // the same dispatch; later ones from a queued call. So the notice
            // is given here and now, on the thread the window lives on.
            if (QThread::currentThread() == notified->thread())
                notified->aboutToConfigure(size, states);
            else
                QMetaObject::invokeMethod(
                    notified, [notified, size, states] { notified->aboutToConfigure(size, states); },
                    Qt::QueuedConnection);
        }
        if (!userShowsDebug)
            return;
    }
    // Qt hands back its default handler where no other was installed.
    previousHandler(type, context, text);
}

}

bool readConfigureLine(const QString& line, QSize& size, Qt::WindowStates& states)
{
    static const QRegularExpression configure(
        QStringLiteral(R"(^Received xdg_toplevel\.configure with QSize\((-?\d+), (-?\d+)\) and (.*)$)"));
    const QRegularExpressionMatch match = configure.match(line);
    if (!match.hasMatch())
        return false;
    size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    const QString named = match.captured(3);
    states = {};
    for (const auto& [name, state] : { std::pair { "WindowMaximized", Qt::WindowMaximized },
             std::pair { "WindowFullScreen", Qt::WindowFullScreen }, std::pair { "WindowMinimized", Qt::WindowMinimized },
             std::pair { "WindowActive", Qt::WindowActive } }) {
        if (named.contains(QLatin1String(name)))
            states |= state;
    }
    return true;
}

ConfigureNotice::ConfigureNotice(NormalState& notified)
{
    Q_ASSERT(target == nullptr);
    target = &notified;
    previousHandler = qInstallMessageHandler(handle);
    previousFilter = QLoggingCategory::installFilter(filter);
}

ConfigureNotice::~ConfigureNotice()
{
    QLoggingCategory::installFilter(previousFilter);
    qInstallMessageHandler(previousHandler);
    target = nullptr;
}
