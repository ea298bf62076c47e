/*
 * Links menu entries to sort choices by action id alone; title and icon play no part in the match.
 */
#include "protocol/entity/menu_choice_item.h"

bool MenuChoiceItem::matchSortType(SortType type) const
{
    switch (type) {
        case SortType::name:
            return actionId == kSortByName;
        case SortType::time:
            return actionId == kSortByTime;
        case SortType::size:
            return actionId == kSortBySize;
    }
    return false;
}

// Holds no entry for size, so matchSortType(SortType::size) is false for everything returned here.
QList<MenuChoiceItem> MenuChoiceItem::folderMenu()
{
    return {
        {QStringLiteral("按时间排序"), QStringLiteral("assets/images/file/ic_menu_sort_time.png"), kSortByTime},
        {QStringLiteral("按名称排序"), QStringLiteral("assets/images/file/ic_menu_sort_name.png"), kSortByName},
        {QStringLiteral("选择文件"), QStringLiteral("assets/images/file/ic_menu_select_file.png"), kSelectFile},
    };
}
