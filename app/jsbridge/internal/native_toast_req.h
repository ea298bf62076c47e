#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// Where a page's toast appears; names as the page writes them after "ToastGravity.".
enum class ToastGravity {
    top,
    bottom,
    center,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
    centerLeft,
    centerRight,
    snackbar
};

/**
 * The arguments of "nativeToast". Read from "data" given as an object or as the JSON text of one;
 * any other "data" gives a request with every field absent. A position or colour that does not
 * parse is absent (the page's default applies); a field of the wrong JSON type makes the whole
 * request unreadable.
 */
struct NativeToastReq
{
    std::optional<QString> msg;
    std::optional<int> duration;  // seconds
    std::optional<ToastGravity> gravity;
    std::optional<quint32> backgroundColor;  // 0xAARRGGBB
    std::optional<quint32> textColor;

    static std::optional<NativeToastReq> fromData(const QJsonValue &data);
    // "ToastGravity.BOTTOM" in any case, spaces around allowed.
    static std::optional<ToastGravity> parseGravity(const QString &text);
    // "#rgb", "#rrggbb" (opaque) or "#aarrggbb".
    static std::optional<quint32> parseColor(const QString &text);
    QString toString() const;
};
