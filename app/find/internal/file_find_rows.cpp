/*
 * Serves the controller's hits to the list view without copying them; the row count follows the
 * controller only on sync(), so data() checks each row against the live count.
 */
#include "find/internal/file_find_rows.h"

#include <find_data/file_find_controller.h>

FileFindRows::FileFindRows(FileFindController *controller, QObject *parent)
    : CountedRowsModel(parent), m_controller(controller)
{
    setInitialRowCount(controller ? controller->count() : 0);
}

QVariant FileFindRows::data(const QModelIndex &index, int role) const
{
    if (!m_controller || !index.isValid() || index.row() >= m_controller->count())
        return {};
    const SelectItem<FileResult> &entry = m_controller->results().at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return entry.item.filename.value_or(QString());
        case SelectedRole:
            return entry.selected;
        case FolderRole:
            return entry.item.filepath.value_or(QString());
        case IsFolderRole:
            return entry.item.isFolder;
        default:
            return {};
    }
}

void FileFindRows::sync()
{
    resizeRows(m_controller ? m_controller->count() : 0);
}

void FileFindRows::kindsChanged(int first, int last)
{
    // Checked against the model's own count, since the view knows only those rows. An empty or
    // outdated range is dropped whole, not trimmed: with 5 rows, 3 to 5 reports nothing.
    if (first < 0 || last < first || last >= rowCount())
        return;
    emit dataChanged(index(first), index(last), {IsFolderRole});
}
