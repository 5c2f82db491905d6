#include "FakePlatform.h"

#include <stdexcept>

FakePlatform::FakePlatform()
{
    // Holders 0..24 each carry their own index, which is how Picture tells which holder was shown.
    for (int i = 0; i < 25; ++i)
        holders.push_back(std::make_shared<FakePicture>(i));
}

void FakePlatform::Picture(const PictureRef& picture)
{
    if (failPicture) {
        log.push_back("Picture failed");
        throw PlatformError("Picture1 refused the picture");
    }
    const auto* fake = dynamic_cast<const FakePicture*>(picture.get());
    // A picture not created here is recorded as holder -1.
    shown_ = fake ? fake->holder : -1;
    ++pictureCalls_;
    log.push_back("Picture " + std::to_string(shown_));
}

PictureRef FakePlatform::Image1Picture(std::int16_t index)
{
    log.push_back("Image1 " + std::to_string(index));
    // failLookupOf is checked before the range check, so it can fail even a valid index; the call
    // is logged in every case.
    if (failLookupOf == index)
        throw PlatformError("no holder Image1(" + std::to_string(index) + ")");
    if (index < 0 || index >= static_cast<int>(holders.size()))
        throw PlatformError("no holder Image1(" + std::to_string(index) + ")");
    if (failPictureOf == index)
        throw PlatformError("holder has no picture");
    return holders[static_cast<std::size_t>(index)];
}

void FakePlatform::Interval(std::int32_t milliseconds)
{
    log.push_back("Interval " + std::to_string(milliseconds));
    if (failInterval)
        throw PlatformError("Timer1 refused the interval");
    // After a failure, interval keeps its old value.
    interval = milliseconds;
}

std::u16string FakePlatform::CharFromCode(std::int32_t code)
{
    log.push_back("CharFromCode " + std::to_string(code));
    if (refusedCodes.contains(code))
        throw PlatformError("no character for code " + std::to_string(code));
    // The code is cast to a single UTF-16 unit, so values above 0xFFFF keep only their low 16
    // bits.
    return std::u16string(1, static_cast<char16_t>(code));
}

void FakePlatform::RunPendingEvents()
{
    ++runCalls_;
    log.push_back("RunPendingEvents");
    // runCalls_ counts from 1, so an eventsAtRun key of 1 fires on the first call.
    const auto due = eventsAtRun.find(runCalls_);
    if (due == eventsAtRun.end())
        return;
    // The list is copied, so a handler that changes eventsAtRun cannot invalidate the events being
    // delivered.
    const std::vector<Event> events = due->second;
    for (const Event& event : events)
        deliver(event);
}

void FakePlatform::EndProgram()
{
    log.push_back("EndProgram");
    // Because this throws, no code after the caller's EndProgram call runs unless it catches
    // ProgramEnded.
    throw ProgramEnded {};
}

void FakePlatform::PreEndCall()
{
    log.push_back("PreEndCall");
    if (failPreEndCall)
        throw PlatformError("PreEndCall failed");
}

void connect(FakePlatform& platform, Dranel& window)
{
    // window is captured by reference and must outlive every later call to deliver.
    platform.deliver = [&window](const Event& event) {
        const std::int16_t noButton = 0;
        switch (event.kind) {
        case Event::Kind::Activate:
            window.Form_Activate();
            break;
        case Event::Kind::Tick:
            window.Timer1_Timer();
            break;
        case Event::Kind::Key:
            window.Picture1_KeyPress(event.code);
            break;
        case Event::Kind::Click:
            window.Picture1_Click();
            break;
        case Event::Kind::DblClick:
            window.Picture1_DblClick();
            break;
        case Event::Kind::Move:
            // Move events carry no button or shift state, so both are passed as 0.
            window.Picture1_MouseMove(noButton, noButton, event.x, event.y);
            break;
        }
    };
}

int FakeWindow::tick()
{
    window.Timer1_Timer();
    return platform.shownHolder();
}
