/*
 * Turns the account's raw figures into the texts and the ratio that the account summary shows. An
 * unknown capacity gives no text and a ratio of 0.
 */
#include "home_data/controller/account_ui_state.h"

#include <protocol/file_list_const/file_list_const.h>

#include <algorithm>

QString AccountUiState::maskMobile(const QString &mobile)
{
    const QString stars = QStringLiteral("****");
    if (mobile.isEmpty())
        return {};
    if (mobile.size() <= 3)
        return stars;
    // "12345" becomes "123****"; the four stars are added whole, so the text doesn't tell the real
    // length.
    if (mobile.size() < 7)
        return mobile.left(3) + stars;
    // "13812345678" becomes "138****5678"; with exactly 7 characters nothing follows the stars.
    return mobile.left(3) + stars + mobile.mid(7);
}

std::optional<QString> AccountUiState::formatTotal() const
{
    return capacityTotal ? std::optional<QString>(formatCapacity(*capacityTotal)) : std::nullopt;
}

std::optional<QString> AccountUiState::formatUsed() const
{
    return capacityUsed ? std::optional<QString>(formatCacheSize(*capacityUsed)) : std::nullopt;
}

double AccountUiState::usedPercentage() const
{
    // Also keeps the division below from a zero total.
    if (!capacityTotal || !capacityUsed || *capacityTotal <= 0)
        return 0.0;
    return std::max(0.0, double(*capacityUsed) / double(*capacityTotal));
}

QString AccountUiState::toString() const
{
    const auto number = [](const std::optional<qint64> &v) { return v ? QString::number(*v) : QStringLiteral("null"); };
    return QStringLiteral("AccountUiState(mobile: %1, capacityUsed: %2, capacityTotal: %3)")
        .arg(mobile, number(capacityUsed), number(capacityTotal));
}
