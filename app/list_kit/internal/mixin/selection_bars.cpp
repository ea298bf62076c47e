#include "list_kit/list_selection.h"

#include <QLayout>
#include <QWidget>

namespace {
void replaceBar(QLayout *layout, QWidget *&current, QWidget *next)
{
    // The layout hands back the item that held the old bar; it is ours to free.
    delete layout->replaceWidget(current, next);
    current->hide();
    current->deleteLater();
    current = next;
}
}  // namespace

bool SelectionBars::rebuild(FileSelectorMixin &selector, int selectCount, bool allSelected, int barHeight,
                            QLayout *barLayout, QWidget *&bar, QLayout *bottomLayout, QWidget *&bottom)
{
    const Key key{selectCount, allSelected, selector.currentState()};
    if (m_builtFor == key)
        return false;
    m_builtFor = key;
    replaceBar(barLayout, bar, selector.buildSelectionAppBar(barHeight));
    replaceBar(bottomLayout, bottom, selector.buildBottomNaviBar([](int) { return false; }));
    bottom->show();
    return true;
}
