#pragma once

#include "Pictures.h"
#include "Processes.h"
#include "XSession.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// What every end-to-end test of the running viewer shares: the pictures as
// the program decodes them, and telling from the window's pixels which
// frame-table slot it shows. Each display system grabs the pixels its own way.
class ViewerTest : public testing::Test {
protected:
    static constexpr int wordMarkSlot = 0;
    static constexpr int noSlot = -1;

    static void SetUpTestSuite();

    // The animation's slot after and before `slot`, round the loop.
    static int nextSlot(int slot) { return slot == 24 ? 1 : slot + 1; }
    static int previousSlot(int slot) { return slot == 1 ? 24 : slot - 1; }
    static void TearDownTestSuite();

    // The window's 800 x 600 client area as it is on screen, in 32-bit RGB.
    virtual QImage grab() = 0;

    const HolderPictures& pictures() const { return loaded_->images; }
    bool picturesLoaded() const { return loaded_ != nullptr && *loaded_; }

    // The frame-table slot the window shows: 1 to 24 for an animation frame,
    // 0 for the word-mark, -1 for anything else (the background alone, or a
    // frame caught half drawn).
    int slotShown();

    // The first slot shown other than `from` within `timeout`, or nothing.
    std::optional<int> waitForSlotOtherThan(int from, std::chrono::milliseconds timeout);
    // Whether the window shows `slot` within `timeout`.
    bool waitForSlot(int slot, std::chrono::milliseconds timeout);
    // The slot the window settles on: unchanged for `quiet`, within `timeout`.
    std::optional<int> waitForStill(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);
    // Whether `slot` stays shown for the whole of `period`.
    bool stays(int slot, std::chrono::milliseconds period);
    // Waits for the first frame after the activation, slot 2, or a later one
    // if the first grabs came too late to see it (on a busy machine), but
    // never later than the ticks since the viewer started allow; sets
    // firstFrame_ to it.
    void waitForFirstFrame();
    // Whether the viewer still runs, or how it ended, for a failure message.
    std::string viewerState();

    std::unique_ptr<XSession> session_;
    std::unique_ptr<ChildProcess> viewer_;
    int firstFrame_ = noSlot;

private:
    bool showsWordMark(const QImage& shown);

    static LoadedPictures* loaded_;
};
