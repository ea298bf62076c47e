#pragma once

#include <QString>

#include <optional>

// A database answer or the reason there is none. A value with an error is what could be read of
// a damaged file.
template <typename T>
struct DbResult
{
    std::optional<T> value;
    QString error;

    static DbResult ok(T v) { return {std::move(v), {}}; }
    static DbResult failure(QString why) { return {std::nullopt, std::move(why)}; }
    bool isOk() const { return value.has_value(); }
};
