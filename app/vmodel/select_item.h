#pragma once

#include <QString>

// One selectable entry of a list; every new item starts unselected.
template <typename T>
struct SelectItem
{
    bool selected = false;
    T item;

    QString toString() const { return QStringLiteral("SelectItem(item: ") + item.toString() + QLatin1Char(')'); }
};
