#pragma once

#include <QString>

#include <optional>

// The last failure a controller reports to its page: the answer's code (none when it was no
// integer) and message. Named for the home module: the search's ResponseError has another shape,
// and two types of one name in one process bind each other's inline members.
struct HomeResponseError
{
    std::optional<int> code;
    QString message;

    bool operator==(const HomeResponseError &other) const = default;
};
