#pragma once

#include "bridge/internal/event/base_native_event.h"

#include <optional>

// An error the host attaches to a forwarded log line.
struct NasNativeException
{
    std::optional<QString> message;
    std::optional<QString> stacktrace;

    QString toString() const;
};

// A log line the host forwards into the module's log.
class ReportNativeLoggerRequest : public BaseNativeEvent
{
public:
    ReportNativeLoggerRequest();
    std::optional<QString> tag;
    int level = 2;
    std::optional<QString> message;
    std::optional<NasNativeException> error;

    // The text written to the log, or nothing when there is no message.
    std::optional<QString> formatted() const;
    // Writes the line at the level's severity; an empty message writes nothing.
    void print() const;
};
