#pragma once

#include <QString>

// The entries of a shared-space item's operations panel, in the panel's order.
enum class MoreItemAction { authority_setting, download, move, rename, delete_ };

// "MoreItemAction." and the value's name, as the log shows it.
QString moreItemActionText(MoreItemAction action);

// One entry of the operations panel: what it does, its text and the base name of its icon.
struct MoreItemBundle
{
    MoreItemAction action = MoreItemAction::download;
    QString title;
    QString icon;

    bool operator==(const MoreItemBundle &) const = default;
};
