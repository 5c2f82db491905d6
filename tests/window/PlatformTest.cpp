/*
 * Tests QtPlatform, the Platform over a PictureArea and a QTimer, together with refreshPeriodMs,
 * which turns a refresh rate into a whole-millisecond period. PlatformFixture builds the same
 * widgets the viewer window uses and hands them to the platform. Each test then calls the
 * platform's methods directly and reads back the timer's interval, the picture objects it hands
 * out and the pixels the window grabs. Cases cover rounding, clamping intervals to the floor, the
 * UTF-16 range for character codes, picture lookup, and the PlatformError thrown for each refused
 * input.
 */
#include "PictureArea.h"
#include "QtPlatform.h"
#include "SyntheticPictures.h"
#include "TickInterval.h"

#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// The platform over a picture area in an 800 x 600 window, as the viewer
// window builds it, with a refresh floor chosen by the test.
struct PlatformFixture {
    // A floor of 17 equals refreshPeriodMs(60). Members are built in declaration order (window,
    // picture1, timer1, platform), so the area and the timer already exist when the platform
    // receives them.
    explicit PlatformFixture(int floorMs = 17, const HolderPictures& pictures = syntheticPictures())
        : picture1(&window)
        , platform(picture1, timer1, floorMs, pictures)
    {
        window.setFixedSize(description::clientWidth, description::clientHeight);
        picture1.setGeometry(0, 0, description::pictureAreaWidth, description::pictureAreaHeight);
        // The timer runs before the first Interval call, so isActive and remainingTime are
        // meaningful from the start.
        timer1.start(description::timerIntervalMs);
    }

    QWidget window;
    PictureArea picture1;
    QTimer timer1;
    QtPlatform platform;
};

}

TEST(RefreshPeriod, IsTheNearestWholeMillisecondOfOneRefresh)
{
    struct Case {
        double hz;
        int expectedMs;
    };
    // 59.94 Hz gives 16.68 ms, rounded to 17; 144 Hz gives 6.94, rounded to 7; 2000 Hz gives 0.5
    // ms, which must still come out as 1.
    for (const Case c : { Case { 60.0, 17 }, Case { 59.94, 17 }, Case { 50.0, 20 }, Case { 75.0, 13 },
             Case { 144.0, 7 }, Case { 2000.0, 1 } }) {
        SCOPED_TRACE(c.hz);
        const int period = refreshPeriodMs(c.hz);
        EXPECT_EQ(c.expectedMs, period);
        // Ticks at that period stay within 3 % of the refresh rate.
        if (c.hz <= 75.0) {
            EXPECT_NEAR(c.hz, 1000.0 / period, 0.03 * c.hz);
        }
    }
}

TEST(RefreshPeriod, AScreenWithoutAUsableRateCountsAsSixtyHertz)
{
    // A zero, negative or NaN rate falls back to the 60 Hz period.
    EXPECT_EQ(17, refreshPeriodMs(0.0));
    EXPECT_EQ(17, refreshPeriodMs(-1.0));
    EXPECT_EQ(17, refreshPeriodMs(std::nan("")));
}

TEST(QtPlatformInterval, NeverGoesBelowTheRefreshFloor)
{
    struct Case {
        std::int32_t requested;
        int expected;
    };
    PlatformFixture fixture(17);
    // Every request below the floor becomes 17, including zero, negatives and INT32_MIN. From 18
    // up the request passes unchanged, even INT32_MAX.
    for (const Case c : { Case { 1, 17 }, Case { 0, 17 }, Case { -5, 17 }, Case { -2147483647 - 1, 17 },
             Case { 16, 17 }, Case { 17, 17 }, Case { 18, 18 }, Case { 500, 500 }, Case { 2147483647, 2147483647 } }) {
        SCOPED_TRACE(c.requested);
        fixture.platform.Interval(c.requested);
        EXPECT_EQ(c.expected, fixture.timer1.interval());
        EXPECT_TRUE(fixture.timer1.isActive());
    }
}

TEST(QtPlatformInterval, TheIntervalItAlreadyHasDoesNotRestartTheTimer)
{
    // A 200 ms floor makes restarts visible. After 300 ms of a 1000 ms period about 700 ms remain;
    // a restart would put it back near 1000, so at most 750 shows the timer kept running.
    PlatformFixture fixture(200);
    fixture.platform.Interval(1000);
    QTest::qWait(300);
    fixture.platform.Interval(1000);
    EXPECT_LE(fixture.timer1.remainingTime(), 750);

    // Two requests below the floor both tick at the floor: no restart either.
    fixture.platform.Interval(1);
    // Both 1 and 5 clamp to 200. About 100 ms remain after the wait, so at most 150 shows that the
    // second request did not restart the timer.
    QTest::qWait(100);
    fixture.platform.Interval(5);
    EXPECT_LE(fixture.timer1.remainingTime(), 150);
}

TEST(QtPlatformInterval, ANewIntervalTakesEffectAtOnce)
{
    PlatformFixture fixture(17);
    QTest::qWait(300);
    // The old 17 ms period would expire almost at once; more than 900 ms remaining shows the 1000
    // ms period began with the call.
    fixture.platform.Interval(1000);
    EXPECT_GT(fixture.timer1.remainingTime(), 900);
}

TEST(QtPlatformCharFromCode, EveryUtf16UnitIsOneCharacter)
{
    struct Case {
        std::int32_t code;
        char16_t unit;
    };
    PlatformFixture fixture;
    // Negative codes are taken as their 16-bit unit: -1 gives U+FFFF and -32768 gives U+8000. This
    // makes the accepted range -32768 to 65535.
    for (const Case c : { Case { 27, u'\x1b' }, Case { 46, u'.' }, Case { 33, u'!' }, Case { 0, u'\0' },
             Case { 0xE9, u'\u00e9' }, Case { 65535, u'\xffff' }, Case { -1, u'\xffff' },
             Case { -32768, u'\x8000' }, Case { 32767, u'\x7fff' } }) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(std::u16string(1, c.unit), fixture.platform.CharFromCode(c.code));
    }
}

TEST(QtPlatformCharFromCode, ACodeOutsideAUnitIsRefused)
{
    PlatformFixture fixture;
    // One past each end of that range, the largest Unicode code point and INT32_MIN.
    for (const std::int32_t code : { 65536, -32769, 1114111, -2147483647 - 1 }) {
        SCOPED_TRACE(code);
        EXPECT_THROW(fixture.platform.CharFromCode(code), PlatformError);
    }
}

TEST(QtPlatformImage1, EachHolderGivesItsOwnPictureObjectEveryTime)
{
    const HolderPictures pictures = syntheticPictures();
    PlatformFixture fixture(17, pictures);
    for (std::int16_t i = 0; i < 25; ++i) {
        const PictureRef first = fixture.platform.Image1Picture(i);
        // The picture must be the platform's own QtPicture kind, carrying exactly that holder's
        // image.
        const auto* picture = dynamic_cast<const QtPicture*>(first.get());
        ASSERT_NE(nullptr, picture);
        EXPECT_EQ(pictures[i], picture->image);
        // A second lookup returns an equal PictureRef, so each holder's object is reused rather
        // than built anew.
        EXPECT_EQ(first, fixture.platform.Image1Picture(i));
    }
}

TEST(QtPlatformImage1, AnIndexWithoutAHolderOrAHolderWithoutPictureFails)
{
    HolderPictures pictures = syntheticPictures();
    // Holder 7 gets a null image, so index 7 is in range yet has no picture to give.
    pictures[7] = QImage();
    PlatformFixture fixture(17, pictures);
    for (const std::int16_t index : { -1, 25, -32768, 32767, 7 }) {
        SCOPED_TRACE(index);
        EXPECT_THROW(fixture.platform.Image1Picture(index), PlatformError);
    }
}

TEST(QtPlatformPicture, DrawsThePictureAtTheTopLeftOverTheBackground)
{
    const HolderPictures pictures = syntheticPictures();
    PlatformFixture fixture(17, pictures);
    fixture.window.show();
    const QColor background = fixture.picture1.palette().window().color();

    // Before any picture, only the background.
    QImage shown = fixture.window.grab().toImage();
    EXPECT_EQ(background, shown.pixelColor(0, 0));
    EXPECT_EQ(background, shown.pixelColor(799, 599));

    fixture.platform.Picture(fixture.platform.Image1Picture(5));
    // The grab is converted to RGB32, the synthetic pictures' format, so the whole image can be
    // compared with the holder's picture.
    shown = fixture.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(pictures[5], shown);

    // The word-mark covers its own 223 x 63 pixels and nothing more.
    fixture.platform.Picture(fixture.platform.Image1Picture(0));
    shown = fixture.window.grab().toImage();
    // Pixel 222, 62 is the word-mark's last pixel; 223, 62 and 222, 63 are one past its right and
    // bottom edges.
    EXPECT_EQ(holderColour(0), shown.pixelColor(0, 0));
    EXPECT_EQ(holderColour(0), shown.pixelColor(222, 62));
    EXPECT_EQ(background, shown.pixelColor(223, 62));
    EXPECT_EQ(background, shown.pixelColor(222, 63));
    EXPECT_EQ(background, shown.pixelColor(799, 599));

    // An empty picture clears the area back to the background.
    fixture.platform.Picture(nullptr);
    shown = fixture.window.grab().toImage();
    EXPECT_EQ(background, shown.pixelColor(0, 0));
}

TEST(QtPlatformPicture, APictureOfAnotherKindIsRefused)
{
    PlatformFixture fixture;
    // A plain PictureObject is not a QtPicture, so Picture has nothing to draw and throws.
    EXPECT_THROW(fixture.platform.Picture(std::make_shared<const PictureObject>()), PlatformError);
}

TEST(QtPlatformEnd, PreEndCallSucceedsAndEndProgramEndsWithStatusZero)
{
    PlatformFixture fixture;
    EXPECT_NO_THROW(fixture.platform.PreEndCall());
    // EXPECT_EXIT runs EndProgram in a child process, so the test process outlives the exit.
    EXPECT_EXIT(fixture.platform.EndProgram(), testing::ExitedWithCode(0), "");
}
