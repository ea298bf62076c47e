#pragma once

#include "halvo_data/entity/remote_task.h"

#include <QAbstractListModel>
#include <QList>

/**
 * The entries of the copy-task list in order: the unfinished header, rows and divider, then the
 * finished header and rows; a section without tasks has no entries. rebuild() takes the lists.
 */
class RemoteTaskRows : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class Kind { header, row, divider };
    struct Entry
    {
        Kind kind = Kind::row;
        QString title;  // headers
        RemoteTask task;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const Entry *entryAt(int row) const;
    void rebuild(const QList<RemoteTask> &uncompleted, const QList<RemoteTask> &completed);

private:
    QList<Entry> m_entries;
};
