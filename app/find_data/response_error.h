#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// The code and message of a failed list load, as a list controller reports it to its page.
struct ResponseError
{
    std::optional<int> code;
    std::optional<QString> message;
};

Q_DECLARE_METATYPE(ResponseError)
