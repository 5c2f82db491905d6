#pragma once

#include "Dranel.h"
#include "Platform.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A picture that knows which holder carries it, so a test can tell which
// slot the picture area shows.
struct FakePicture : PictureObject {
    explicit FakePicture(int holder)
        : holder(holder)
    {
    }
    int holder;
};

// Thrown by the fake's EndProgram so that a test sees the process end.
struct ProgramEnded { };

struct Event {
    enum class Kind { Activate, Tick, Key, Click, DblClick, Move };
    Kind kind;
    std::int16_t code = 0;
    float x = 0.0f;
    float y = 0.0f;

    static Event activate() { return {Kind::Activate}; }
    static Event tick() { return {Kind::Tick}; }
    static Event key(char16_t c) { return {Kind::Key, static_cast<std::int16_t>(c)}; }
    static Event click() { return {Kind::Click}; }
    static Event dblClick() { return {Kind::DblClick}; }
    static Event move(float x, float y) { return {Kind::Move, 0, x, y}; }
};

// Records every platform call in order and delivers scripted events from
// inside RunPendingEvents, each handler to its end.
class FakePlatform : public Platform {
public:
    FakePlatform();

    void Picture(const PictureRef& picture) override;
    PictureRef Image1Picture(std::int16_t index) override;
    void Interval(std::int32_t milliseconds) override;
    std::u16string CharFromCode(std::int32_t code) override;
    void RunPendingEvents() override;
    [[noreturn]] void EndProgram() override;
    void PreEndCall() override;

    // The holder shown by the latest Picture call; -1 for an empty picture.
    int shownHolder() const { return shown_; }
    int pictureCalls() const { return pictureCalls_; }

    // Events to deliver inside the RunPendingEvents call with that 1-based number.
    std::map<int, std::vector<Event>> eventsAtRun;
    std::function<void(const Event&)> deliver;

    std::vector<std::string> log;
    std::vector<std::shared_ptr<FakePicture>> holders;
    std::optional<std::int32_t> interval;

    // Failure switches.
    std::optional<int> failLookupOf;
    std::optional<int> failPictureOf;
    std::set<std::int32_t> refusedCodes;
    bool failPreEndCall = false;
    bool failPicture = false;
    bool failInterval = false;

private:
    int shown_ = -2; // nothing shown yet
    int pictureCalls_ = 0;
    int runCalls_ = 0;
};

// Delivers the fake's scripted events to the window's handlers.
void connect(FakePlatform& platform, Dranel& window);

// A window with its own fake platform, connected.
struct FakeWindow {
    FakePlatform platform;
    Dranel window {platform};

    FakeWindow() { connect(platform, window); }

    // Runs one tick and returns the holder index of the picture shown.
    int tick();
};
