/*
 * Renders a forwarded host log line as text and writes it to the module's log. print() takes its
 * text from formatted() and picks the severity from the level separately.
 */
#include "bridge/internal/event/report_native_logger_event.h"

#include "bridge/internal/const/nas_const.h"
#include <core/logger/log.h>

namespace {
QString orNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}
}  // namespace

QString NasNativeException::toString() const
{
    return QStringLiteral("NasNativeException") + QStringLiteral("[message]: ") + orNull(message) +
           QStringLiteral(", [stacktrace]: ") + orNull(stacktrace);
}

ReportNativeLoggerRequest::ReportNativeLoggerRequest() : BaseNativeEvent(NasConst::reportNativeLogger) {}

// Level 5 with message "x" gives "[W]|x"; an attached error follows on a new line.
std::optional<QString> ReportNativeLoggerRequest::formatted() const
{
    if (!message || message->isEmpty())
        return std::nullopt;
    // Holds for every level not named below, including the default 2.
    QString letter = QStringLiteral("I");
    if (level == 3)
        letter = QStringLiteral("D");
    else if (level == 5)
        letter = QStringLiteral("W");
    else if (level == 6)
        letter = QStringLiteral("E");
    QString text = QStringLiteral("[") + letter + QStringLiteral("]|") + *message;
    if (error)
        text += QStringLiteral(" \n") + error->toString();
    return text;
}

void ReportNativeLoggerRequest::print() const
{
    const auto text = formatted();
    if (!text)
        return;
    // The fallback replaces an absent tag; an empty one is kept.
    const QString tagText = tag.value_or(QStringLiteral("nasNative"));
    // Level 3 lands here too: marked D, but written as info.
    if (level <= 4)
        Log::shared().info(tagText, *text);
    else if (level == 5)
        Log::shared().warning(tagText, *text);
    else
        Log::shared().severe(tagText, *text);
}
