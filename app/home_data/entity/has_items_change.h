#pragma once

#include <QList>

// Whether two lists differ: another length, or some position holding unequal elements.
template <typename T>
bool hasItemsChange(const QList<T> &a, const QList<T> &b)
{
    if (a.size() != b.size())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(a.at(i) == b.at(i)))
            return true;
    }
    return false;
}
