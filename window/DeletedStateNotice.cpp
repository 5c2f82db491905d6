/*
 * Looks up the _NET_WM_STATE atom over the application's XCB connection and, while alive, filters
 * every native event: a property-delete notice for that atom on the one watched window is
 * rewritten in place as a new-value notice before Qt reads it.
 */
#include "DeletedStateNotice.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

DeletedStateNotice::DeletedStateNotice(std::uintptr_t window)
    : window_(static_cast<std::uint32_t>(window))
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr)
        return;
    xcb_connection_t* connection = x11->connection();
    static constexpr char name[] = "_NET_WM_STATE";
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, std::strlen(name), name);
    // A failed lookup leaves stateAtom_ at 0, so the filter passes every event on unchanged.
    if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr)) {
        stateAtom_ = reply->atom;
        std::free(reply);
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DeletedStateNotice::~DeletedStateNotice()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool DeletedStateNotice::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (stateAtom_ == 0 || eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The high bit marks events sent by another client; masking it treats those notices alike.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
    if (property->window == window_ && property->atom == stateAtom_ && property->state == XCB_PROPERTY_DELETE)
        property->state = XCB_PROPERTY_NEW_VALUE;
    // Always false, so Qt still handles the event, rewritten or not.
    return false;
}
