#pragma once

// The window's stored settings: fixed for the program's whole life.
namespace description {

inline constexpr char title[] =
    "            Dranel   Constant Velocity Joint       slightly oblique (3 degrees) pivot axis to rotation axis"
    "            Use: mouse , . /     ESC to Quit";

inline constexpr int clientWidth = 800;
inline constexpr int clientHeight = 600;

// The picture area is larger than the client area; the rest is never seen.
inline constexpr int pictureAreaWidth = 1001;
inline constexpr int pictureAreaHeight = 649;

// The picture area's own coordinate scale, reported with pointer positions.
inline constexpr float scaleWidth = 14.955f;
inline constexpr float scaleHeight = 14.925004f;

inline constexpr int timerIntervalMs = 500;

inline constexpr int wordMarkWidth = 223;
inline constexpr int wordMarkHeight = 63;

} // namespace description
