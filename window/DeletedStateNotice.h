#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>

// On X11 a window manager may leave every state by deleting the window's
// state property instead of emptying it. The toolkit ignores a deleted
// property, so it would go on taking the window for maximized or
// full-screen, and drop the next report of that same state as no change.
// This hands it the deletion as a new value, which it reads as no state.
class DeletedStateNotice : public QAbstractNativeEventFilter {
public:
    explicit DeletedStateNotice(std::uintptr_t window);
    DeletedStateNotice(const DeletedStateNotice&) = delete;
    DeletedStateNotice& operator=(const DeletedStateNotice&) = delete;
    ~DeletedStateNotice() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::uint32_t window_;
    std::uint32_t stateAtom_ = 0;
};
