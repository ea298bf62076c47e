/*
 * Turns the page's toast arguments into typed values. fromData() first reads the fields through
 * JsData and gives up if one has the wrong type, then converts position and colours, where
 * unparsable text merely leaves the field empty.
 */
#include "jsbridge/internal/native_toast_req.h"

#include "jsbridge/internal/js_data.h"

#include <QRegularExpression>

#include <array>

std::optional<NativeToastReq> NativeToastReq::fromData(const QJsonValue &data)
{
    const QJsonObject object = JsData::toObject(data);
    const auto msg = JsData::text(object, QStringLiteral("msg"));
    const auto duration = JsData::integer(object, QStringLiteral("duration"));
    const auto gravity = JsData::text(object, QStringLiteral("gravity"));
    const auto background = JsData::text(object, QStringLiteral("backgroundColor"));
    const auto textColor = JsData::text(object, QStringLiteral("textColor"));
    // These test the outer optionals only, so a missing msg still yields a request; refusing that
    // is left to the action's check.
    if (!msg || !duration || !gravity || !background || !textColor)
        return std::nullopt;
    NativeToastReq request;
    request.msg = *msg;
    request.duration = *duration;
    // The first star strips the type check, the second the presence; parseGravity() runs only on
    // text that is there.
    request.gravity = *gravity ? parseGravity(**gravity) : std::nullopt;
    request.backgroundColor = *background ? parseColor(**background) : std::nullopt;
    request.textColor = *textColor ? parseColor(**textColor) : std::nullopt;
    return request;
}

std::optional<ToastGravity> NativeToastReq::parseGravity(const QString &text)
{
    // The order must match ToastGravity, since the index is cast to the enum: "TOP_LEFT" at index
    // 3 becomes topLeft. A new position has to be added at the same place in both.
    static const std::array<const char *, 10> kNames = {"TOP",          "BOTTOM",      "CENTER",       "TOP_LEFT",
                                                        "TOP_RIGHT",    "BOTTOM_LEFT", "BOTTOM_RIGHT", "CENTER_LEFT",
                                                        "CENTER_RIGHT", "SNACKBAR"};
    const QString trimmed = text.trimmed();
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const QString name = QStringLiteral("ToastGravity.") + QString::fromLatin1(kNames[i]);
        if (trimmed.compare(name, Qt::CaseInsensitive) == 0)
            return ToastGravity(i);
    }
    return std::nullopt;
}

std::optional<quint32> NativeToastReq::parseColor(const QString &text)
{
    // Anchored at both ends: "$" alone would let a trailing newline through.
    static const QRegularExpression kColor(QRegularExpression::anchoredPattern(
        QStringLiteral("#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})")));
    if (!kColor.match(text).hasMatch())
        return std::nullopt;
    QString digits = text.mid(1);
    // Doubles each digit, so "#1af" becomes 11aaff; the next step puts ff in front for full
    // opacity, giving 0xff11aaff.
    if (digits.size() == 3)
        digits = QString(digits[0]) + digits[0] + digits[1] + digits[1] + digits[2] + digits[2];
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("ff"));
    // The pattern leaves exactly eight hex digits here, which fit 32 bits, so the conversion
    // cannot fail and needs no check.
    return digits.toUInt(nullptr, 16);
}

QString NativeToastReq::toString() const
{
    return QStringLiteral("NativeToastReq{msg: %1, duration: %2, gravity: %3}")
        .arg(msg.value_or(QStringLiteral("null")))
        .arg(duration ? QString::number(*duration) : QStringLiteral("null"))
        .arg(gravity ? QString::number(int(*gravity)) : QStringLiteral("null"));
}
