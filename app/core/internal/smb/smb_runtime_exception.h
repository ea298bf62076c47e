#pragma once

#include <QString>

#include <optional>

// What an SMB transport reports when it has no connection manager to work with.
struct SMBRuntimeException
{
    std::optional<QString> message;

    // "SMB Error: <message>"; an absent message reads "null".
    QString toString() const { return QStringLiteral("SMB Error: ") + message.value_or(QStringLiteral("null")); }
};
