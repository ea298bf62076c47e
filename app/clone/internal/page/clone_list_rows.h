#pragma once

#include <clone_data/entity/clone_file_model.h>

#include <QAbstractListModel>
#include <QList>

class CloneListHandler;

/**
 * The entries of the records page in order: the in-progress header, rows and footer, then the
 * finished header and rows; a section without records has no entries. rebuild() takes the
 * handler's current lists.
 */
class CloneListRows : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class Kind { header, row, footer };
    struct Entry
    {
        Kind kind = Kind::row;
        QString title;          // headers
        CloneFileModel record;  // rows
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const Entry *entryAt(int row) const;
    void rebuild(const CloneListHandler &handler);

private:
    QList<Entry> m_entries;
};
