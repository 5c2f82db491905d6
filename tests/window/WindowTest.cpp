/*
 * Tests the viewer window, DranelWindow, shown on screen with synthetic pictures. Cases cover its
 * title, fixed size, picture area and focus, its timer, and the activation that fills the frame
 * table. They also cover how pointer, click and key input from the window system reaches its
 * handlers, read back through members(). The helpers find Picture1 and Timer1 by object name, wait
 * for activation, and send events to the QWindow so Qt routes them as it would real input. Tests
 * whose input ends the program run in EXPECT_EXIT children that call std::exit(3) at the end, so a
 * program that failed to end shows up as the wrong status.
 */
#include "DranelWindow.h"
#include "PointerScale.h"
#include "SyntheticPictures.h"
#include "TickInterval.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Looks the widget up by object name and throws rather than dereferencing null, so a renamed
// widget fails the test with a message instead of crashing it.
PictureArea& picture1Of(DranelWindow& window)
{
    auto* picture1 = window.findChild<PictureArea*>("Picture1");
    if (picture1 == nullptr)
        throw std::logic_error("the window has no Picture1");
    return *picture1;
}

QTimer& timer1Of(DranelWindow& window)
{
    auto* timer1 = window.findChild<QTimer*>("Timer1");
    if (timer1 == nullptr)
        throw std::logic_error("the window has no Timer1");
    return *timer1;
}

// Shows the window and waits until the activation has filled the frame table.
void showAndActivate(DranelWindow& window)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The wait allows up to 2000 ms. An ASSERT inside a void helper ends only the helper, so the
    // caller goes on even if v2 never reached 24.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.members().playback.v2 == 24; }, 2000));
}

// Events sent to the window as the window system sends them, so that Qt
// itself routes them to the widget under the pointer or with the focus.
void movePointer(DranelWindow& window, QPoint at)
{
    // Not QTest::mouseMove, which takes the point 0, 0 for the window's centre.
    QMouseEvent move(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Sending to the QWindow rather than to a widget leaves it to Qt's own delivery to pick the
    // widget under the pointer.
    QCoreApplication::sendEvent(window.windowHandle(), &move);
}

// Stderr holds our one report as its last line, whatever Qt printed before.
testing::Matcher<const std::string&> endsWithOneReport(const std::string& what)
{
    // Truly wraps the predicate as the stderr matcher that EXPECT_EXIT needs.
    return testing::Truly([what](const std::string& err) {
        const std::string line = "joint-viewer: error: " + what + "\n";
        const auto count = [&](const std::string& text) {
            std::size_t n = 0;
            // Searching again from at + 1 counts every occurrence, overlapping ones included.
            for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
                ++n;
            return n;
        };
        // Both conditions must hold: stderr ends with the expected line, and the report prefix
        // appears exactly once anywhere, so a second report fails the match.
        return err.size() >= line.size() && err.compare(err.size() - line.size(), line.size(), line) == 0
            && count("joint-viewer: error:") == 1;
    });
}

}

TEST(DranelWindow, HasTheInstructionTitle)
{
    DranelWindow window(syntheticPictures());
    const std::string title = window.windowTitle().toStdString();
    EXPECT_EQ("            Dranel   Constant Velocity Joint       slightly oblique (3 degrees) pivot axis to "
              "rotation axis            Use: mouse , . /     ESC to Quit",
        title);
    // The length, 12 leading spaces and no trailing space pin the padding in addition to the text.
    EXPECT_EQ(151u, title.size());
    EXPECT_EQ(12u, title.find_first_not_of(' '));
    EXPECT_NE(' ', title.back());
}

TEST(DranelWindow, ClientAreaIsAFixedEightHundredBySixHundred)
{
    DranelWindow window(syntheticPictures());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(QSize(800, 600), window.size());
    EXPECT_EQ(QSize(800, 600), window.minimumSize());
    EXPECT_EQ(QSize(800, 600), window.maximumSize());

    // The window system gets the same bounds, so it offers no resizing.
    EXPECT_EQ(QSize(800, 600), window.windowHandle()->minimumSize());
    EXPECT_EQ(QSize(800, 600), window.windowHandle()->maximumSize());

    // Qt clamps a widget resize to its fixed size. processEvents lets any pending resize handling
    // run before the check.
    window.resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(QSize(800, 600), window.size());
}

TEST(DranelWindow, PictureAreaCoversTheClientAreaAndHoldsTheFocusFromTheFirstShowing)
{
    DranelWindow window(syntheticPictures());
    PictureArea& picture1 = picture1Of(window);
    // The area is 1001 x 649, larger than the 800 x 600 client, so its right and bottom parts are
    // clipped.
    EXPECT_EQ(QRect(0, 0, 1001, 649), picture1.geometry());
    EXPECT_EQ(Qt::StrongFocus, picture1.focusPolicy());
    EXPECT_TRUE(picture1.hasMouseTracking());

    window.show();
    // Focus moves to a widget only once its window is active, so the test waits for activation and
    // not just exposure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(&picture1, QApplication::focusWidget());
    // Only the visible 800 x 600 of it ever shows.
    EXPECT_EQ(QRegion(0, 0, 800, 600), picture1.visibleRegion());
}

TEST(DranelWindow, BeforeTheFirstTickShowsOnlyTheBackground)
{
    DranelWindow window(syntheticPictures());
    showAndActivate(window);
    const QImage shown = window.grab().toImage();
    const QColor background = picture1Of(window).palette().window().color();
    // A corner, the centre and the last pixel.
    for (const QPoint at : { QPoint(0, 0), QPoint(400, 300), QPoint(799, 599) })
        EXPECT_EQ(background, shown.pixelColor(at));
}

TEST(DranelWindow, TimerRunsAtFiveHundredMillisecondsFromCreation)
{
    const HolderPictures pictures = syntheticPictures();
    QElapsedTimer clock;
    clock.start();
    DranelWindow window(pictures);
    // Ticks are timed from construction. The first tick must come no earlier than 490 ms (10 ms
    // under 500) and no later than 560 ms after the constructor returned.
    const qint64 created = clock.elapsed();
    QTimer& timer1 = timer1Of(window);
    EXPECT_TRUE(timer1.isActive());
    EXPECT_EQ(500, timer1.interval());
    // A precise timer keeps millisecond accuracy, so the 490 to 560 bounds below can hold.
    EXPECT_EQ(Qt::PreciseTimer, timer1.timerType());

    qint64 firstTick = -1;
    QObject::connect(&timer1, &QTimer::timeout, [&] {
        if (firstTick < 0)
            firstTick = clock.elapsed();
    });
    // The activation runs meanwhile; the tick keeps its time.
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstTick >= 0; }, 2000));
    EXPECT_GE(firstTick, 490);
    EXPECT_LE(firstTick, created + 560);
}

TEST(DranelWindow, ActivationRunsOnceShownWithoutAnyInput)
{
    DranelWindow window(syntheticPictures());
    // Checked before and after processEvents, so nothing queued at construction may start the
    // activation.
    EXPECT_EQ(0, window.members().playback.v2);
    QCoreApplication::processEvents();
    EXPECT_EQ(0, window.members().playback.v2) << "no activation before the window is shown";

    showAndActivate(window);
    EXPECT_EQ(1, window.members().playback.n);
    EXPECT_EQ(23, window.members().playback.v1);
    for (int i = 0; i < 25; ++i)
        EXPECT_NE(nullptr, window.members().frames[i]) << "slot " << i;

    // Showing it again raises no second activation, which would set n to 1.
    QTest::keyClick(window.windowHandle(), '.');
    ASSERT_EQ(2, window.members().playback.n);
    window.hide();
    window.show();
    // Gives any activation raised by the new show 100 ms to run.
    QTest::qWait(100);
    EXPECT_NE(1, window.members().playback.n);
}

TEST(DranelWindow, TicksShowTheHoldersPicturesInThePictureArea)
{
    const HolderPictures pictures = syntheticPictures();
    DranelWindow window(pictures);
    showAndActivate(window);
    PictureArea& picture1 = picture1Of(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture1.picture() != nullptr; }, 2000));
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Starting at begin() + 1 leaves out the word-mark, so the grab must equal one full 800 x 600
    // frame.
    EXPECT_TRUE(std::find(pictures.begin() + 1, pictures.end(), shown) != pictures.end())
        << "the window shows one animation frame, exactly";
}

TEST(DranelWindow, PointerCornersMapToThePictureAreaScale)
{
    struct Case {
        QPointF pixels;
        float X;
        float Y;
        float tolerance;
    };
    // The scale is linear over the whole 1001 x 649 area: 1001 px maps to 14.955 and 649 px to
    // 14.925. The midpoint 500.5, 324.5 therefore gives half of each, and 800, 600 gives about
    // 11.952, 13.798.
    for (const Case c : { Case { { 0, 0 }, 0.0f, 0.0f, 0.0f }, Case { { 800, 600 }, 11.95f, 13.80f, 0.005f },
             Case { { 1001, 649 }, 14.955f, 14.925004f, 1e-6f }, Case { { 500.5, 324.5 }, 7.4775f, 7.462502f, 1e-5f } }) {
        SCOPED_TRACE(testing::Message() << c.pixels.x() << ", " << c.pixels.y());
        const ScalePosition at = toPictureScale(c.pixels);
        EXPECT_NEAR(c.X, at.X, c.tolerance);
        EXPECT_NEAR(c.Y, at.Y, c.tolerance);
    }
}

TEST(DranelWindow, PointerMotionReachesTheHandlerInTheAreasScale)
{
    DranelWindow window(syntheticPictures());
    showAndActivate(window);
    // XYold keeps X + Y of the last motion: the visible corners give 0 and
    // 11.937 + 13.775 at the last pixel, with no border offset.
    movePointer(window, QPoint(0, 0));
    EXPECT_FLOAT_EQ(0.0f, window.members().XYold);
    movePointer(window, QPoint(799, 599));
    EXPECT_NEAR(25.7124f, window.members().XYold, 0.0005f);
    // Motion in mouse mode 0 sets 1 ms, which ticks once per refresh.
    EXPECT_EQ(refreshPeriodMs(window.screen()->refreshRate()), timer1Of(window).interval());
}

TEST(DranelWindow, AClickIsAPrimaryPressAndReleaseOnTheVisibleArea)
{
    DranelWindow window(syntheticPictures());
    showAndActivate(window);
    QWindow* handle = window.windowHandle();
    // Waiting past the double-click interval plus 50 ms keeps the next click from joining the last
    // one into a double click.
    const auto settle = [] { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50); };

    // Each primary click toggles nm, to 1 and back to 0.
    QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(1, window.members().nm);
    settle();
    QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_EQ(0, window.members().nm);
    settle();

    // Right and middle clicks must leave nm at 0.
    QTest::mouseClick(handle, Qt::RightButton, {}, QPoint(100, 100));
    QTest::mouseClick(handle, Qt::MiddleButton, {}, QPoint(100, 100));
    EXPECT_EQ(0, window.members().nm) << "only the primary button clicks";
    settle();

    // Pressed on the area, released past the window's edge: no click.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(700, 300));
    // At x = 900 the pointer is past the 800 px client width.
    QTest::mouseMove(handle, QPoint(900, 300));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(900, 300));
    QCoreApplication::processEvents();
    EXPECT_EQ(0, window.members().nm);
}

TEST(DranelWindow, ACharacterKeyReachesTheHandlerWithoutAClick)
{
    const HolderPictures pictures = syntheticPictures();
    DranelWindow window(pictures);
    showAndActivate(window);
    PictureArea& picture1 = picture1Of(window);

    // No click comes first: the key relies on the focus the area holds from the first showing.
    QTest::keyClick(window.windowHandle(), '!');
    EXPECT_EQ(-3, window.members().playback.n);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return picture1.picture() != nullptr && picture1.picture()->image == pictures[0]; }, 2000));
}

TEST(DranelWindow, EachUtf16UnitOfAKeysTextIsOneCharacterInOrder)
{
    DranelWindow window(syntheticPictures());
    showAndActivate(window);
    // ".!" typed by one key: "." sets 2, then "!" sets -3.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral(".!"));
    // A single event whose text has two UTF-16 units.
    QCoreApplication::sendEvent(window.windowHandle(), &key);
    EXPECT_EQ(-3, window.members().playback.n);
}

TEST(DranelWindowDeathTest, EscEndsTheProgramWithStatusZero)
{
    // If Esc does not end the program, std::exit(3) gives the wrong status.
    EXPECT_EXIT(
        {
            DranelWindow window(syntheticPictures());
            showAndActivate(window);
            QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
            QTest::qWait(1000);
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DranelWindowDeathTest, EscWithoutTextIsStillTheCharacterTwentySeven)
{
    EXPECT_EXIT(
        {
            DranelWindow window(syntheticPictures());
            showAndActivate(window);
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString());
            QCoreApplication::sendEvent(&picture1Of(window), &escape);
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DranelWindowDeathTest, EveryUnitOfAKeysTextIsDeliveredNotOnlyTheLast)
{
    // Esc comes before '.', so if only the last unit were delivered, the program would not end and
    // would reach std::exit(3).
    EXPECT_EXIT(
        {
            DranelWindow window(syntheticPictures());
            showAndActivate(window);
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\x1b."));
            QCoreApplication::sendEvent(window.windowHandle(), &key);
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DranelWindowDeathTest, ClickThenDoubleClickEndsTheProgramWithStatusZero)
{
    EXPECT_EXIT(
        {
            DranelWindow window(syntheticPictures());
            showAndActivate(window);
            QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(400, 300));
            QTest::qWait(1000);
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DranelWindowDeathTest, AHandlerFailureIsReportedOnOneLineAndEndsWithStatusOne)
{
    HolderPictures pictures = syntheticPictures();
    // Holder 7 has no picture. The ticks during the 2000 ms wait are expected to reach it and end
    // the program with status 1 and one report line.
    pictures[7] = QImage();
    EXPECT_EXIT(
        {
            DranelWindow window(pictures);
            window.show();
            QTest::qWait(2000);
            std::exit(3);
        },
        testing::ExitedWithCode(1), endsWithOneReport("holder Image1(7) carries no picture"));
}
