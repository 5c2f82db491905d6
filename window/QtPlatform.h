#pragma once

#include "HolderPictures.h"
#include "Platform.h"
#include "QtPicture.h"

#include <array>
#include <memory>

class PictureArea;
class QTimer;

// The handlers' platform on Qt: Picture1 and Timer1 are the window's own
// widget and timer, the holders keep the 25 decoded pictures.
class QtPlatform : public Platform {
public:
    QtPlatform(PictureArea& picture1, QTimer& timer1, int refreshFloorMs, const HolderPictures& pictures);

    void Picture(const PictureRef& picture) override;
    PictureRef Image1Picture(std::int16_t index) override;
    void Interval(std::int32_t milliseconds) override;
    std::u16string CharFromCode(std::int32_t code) override;
    void RunPendingEvents() override;
    [[noreturn]] void EndProgram() override;
    void PreEndCall() override;

private:
    PictureArea& picture1_;
    QTimer& timer1_;
    const int refreshFloorMs_;
    std::array<std::shared_ptr<const QtPicture>, std::tuple_size_v<HolderPictures>> holders_;
};
