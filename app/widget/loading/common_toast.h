#pragma once

#include <QString>

#include <optional>

class QWidget;

/**
 * A toast centred over the module's window: white text on black, shown for one second unless the
 * caller asks for longer.
 * Object names: "commonToast", its text "commonToastText".
 */
class CommonToast
{
public:
    static constexpr int kDurationMs = 1000;

    // Where the toast sits and its colours (0xAARRGGBB); unset colours are the black box and white text.
    enum class Position { top, center, bottom };
    struct Style
    {
        Position position = Position::center;
        std::optional<quint32> background;
        std::optional<quint32> text;
    };

    // Shows the toast and returns at once; a newer toast replaces one still showing. Its timer
    // (object name "commonToastTimer") hides it after durationMs.
    static void show(const QString &message, int durationMs = kDurationMs);
    // The same with a position and colours; false when there is no window to show it on.
    static bool show(const QString &message, int durationMs, const Style &style);
    // The last message shown (tests and the demo read it).
    static QString lastMessage();
    // The toast on screen, if any.
    static QWidget *current();
    // Shows every ToastNotice from the service areas from now on; later calls do nothing.
    static void followNotices();
};
