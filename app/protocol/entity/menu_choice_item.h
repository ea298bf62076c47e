#pragma once

#include "protocol/ext/sort_type_store.h"

#include <QList>
#include <QString>

// One entry of the folder page's option menu.
struct MenuChoiceItem
{
    QString title;
    QString iconPath;
    int actionId = 0;

    static constexpr int kSortByTime = 0;
    static constexpr int kSortByName = 1;
    static constexpr int kSortBySize = 2;
    static constexpr int kSelectFile = 3;

    // Whether this entry is the one that selects the given sort choice.
    bool matchSortType(SortType type) const;

    // The folder page's menu, in display order.
    static QList<MenuChoiceItem> folderMenu();
};
