#pragma once

#include <QString>

#include <optional>

/**
 * The account summary of the home page's top bar: the masked mobile, the avatar and the capacity
 * figures. Every text is defined for any input: a short or empty mobile, an unknown or zero total.
 */
struct AccountUiState
{
    QString mobile;  // already masked
    std::optional<QString> avatar;
    std::optional<qint64> capacityTotal;  // bytes
    std::optional<qint64> capacityUsed;   // bytes

    // Characters 4 to 7 become "****"; a mobile of 4 to 6 characters keeps its first 3 and
    // hides the rest; one of 1 to 3 characters shows only "****"; an empty one stays empty.
    static QString maskMobile(const QString &mobile);

    std::optional<QString> formatTotal() const;
    std::optional<QString> formatUsed() const;
    // used / total, 0 when either is unknown or the total is not positive, never below 0 and not
    // capped at 1.
    double usedPercentage() const;

    bool operator==(const AccountUiState &other) const = default;
    QString toString() const;
};
