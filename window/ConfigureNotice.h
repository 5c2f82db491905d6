#pragma once

#include <QSize>

class NormalState;

// Tells a NormalState what a Wayland compositor is about to make of the
// window, before the toolkit applies it. The toolkit applies a configure
// (clamping its size to the window's limits) and acknowledges it before the
// application hears of the new state; the one notice it gives earlier is the
// debug line of its Wayland category, which this takes from the message
// stream. That line is dropped again unless the user's own logging rules
// show it. One at a time: Qt has one message handler and one category filter.
class ConfigureNotice {
public:
    explicit ConfigureNotice(NormalState& target);
    ConfigureNotice(const ConfigureNotice&) = delete;
    ConfigureNotice& operator=(const ConfigureNotice&) = delete;
    ~ConfigureNotice();
};

// The size and the states, read from the toolkit's line about a configure it
// received; false if `line` is another.
bool readConfigureLine(const QString& line, QSize& size, Qt::WindowStates& states);
