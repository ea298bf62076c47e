#pragma once

#include <QPointer>

#include <vmodel/counted_rows_model.h>
#include <vmodel/file_list_vmodel.h>

/**
 * The rows of the folder on screen, read from the view model on demand (nothing is copied per
 * row). Grows and shrinks by ranges when the view model changes, so the view keeps its scroll
 * position while pages of entries arrive.
 */
class FileListModel : public CountedRowsModel
{
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, SelectedRole, IsFileRole };

    explicit FileListModel(FileListVModel *vmodel, QObject *parent = nullptr);

    FileListVModel *vmodel() const { return m_vmodel; }
    QVariant data(const QModelIndex &index, int role) const override;

    // Re-reads the view model's entries.
    void sync();

private:
    // A page merged in: its rows are inserted where they went.
    void insertEntries(const QList<qsizetype> &rows);

    QPointer<FileListVModel> m_vmodel;
    // The rows are as the view model's after an insertion told on its own: the change that
    // follows needs no other signal.
    bool m_insertedOnly = false;
};
