#include "QtPlatform.h"

#include "PictureArea.h"
#include "TickInterval.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

QtPlatform::QtPlatform(PictureArea& picture1, QTimer& timer1, int refreshFloorMs, const HolderPictures& pictures)
    : picture1_(picture1)
    , timer1_(timer1)
    , refreshFloorMs_(refreshFloorMs)
{
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (!pictures[i].isNull())
            holders_[i] = std::make_shared<const QtPicture>(pictures[i]);
    }
}

void QtPlatform::Picture(const PictureRef& picture)
{
    auto shown = std::dynamic_pointer_cast<const QtPicture>(picture);
    if (picture && !shown)
        throw PlatformError("Picture1 was given a picture it cannot draw");
    picture1_.setPicture(std::move(shown));
}

PictureRef QtPlatform::Image1Picture(std::int16_t index)
{
    if (index < 0 || index >= static_cast<int>(holders_.size()))
        throw PlatformError("there is no holder Image1(" + std::to_string(index) + ")");
    if (!holders_[index])
        throw PlatformError("holder Image1(" + std::to_string(index) + ") carries no picture");
    return holders_[index];
}

void QtPlatform::Interval(std::int32_t milliseconds)
{
    // Setting the interval restarts the timer; pointer motion sets the same
    // value at every event, which must not hold the next tick back.
    const int interval = effectiveInterval(milliseconds, refreshFloorMs_);
    if (interval != timer1_.interval())
        timer1_.setInterval(interval);
}

std::u16string QtPlatform::CharFromCode(std::int32_t code)
{
    // A negative 16-bit code stands for the unit above 32767 with the same bits.
    if (code < -32768 || code > 65535)
        throw PlatformError("character code " + std::to_string(code) + " is not a UTF-16 unit");
    return std::u16string(1, static_cast<char16_t>(code < 0 ? code + 65536 : code));
}

void QtPlatform::RunPendingEvents()
{
    QCoreApplication::processEvents();
}

void QtPlatform::EndProgram()
{
    std::cout.flush();
    std::fflush(nullptr);
    // At once: no pending event, tick or destructor runs after this point.
    std::_Exit(0);
}

void QtPlatform::PreEndCall()
{
}
