#pragma once

#include "list_kit/mixin/file_select_mx.h"

#include <optional>

class QLayout;
class QWidget;

/**
 * The select mode's app bar and bottom bar of a page. Both show the selection they were built
 * from (title, "全选" or "全不选", which entries can be used), so they are built again whenever it
 * changes. The old ones go on the loop: a tap on one of them may be what changed the selection.
 */
class SelectionBars
{
public:
    // Replaces bar in barLayout and bottom in bottomLayout by new ones when the selection differs
    // from the last build, and shows the new bottom bar; false when they were up to date.
    bool rebuild(FileSelectorMixin &selector, int selectCount, bool allSelected, int barHeight, QLayout *barLayout,
                 QWidget *&bar, QLayout *bottomLayout, QWidget *&bottom);

private:
    struct Key
    {
        int count = 0;
        bool allSelected = false;
        BottomBarState entries;
        bool operator==(const Key &) const = default;
    };
    std::optional<Key> m_builtFor;  // what the current bars show
};
