#pragma once

#include <QString>

#include <optional>

// The last failure a controller reports to its page: the answer's code (none when it was no
// integer) and message.
struct ResponseError
{
    std::optional<int> code;
    QString message;

    bool operator==(const ResponseError &other) const = default;
};
