#pragma once

#include <vmodel/counted_rows_model.h>

#include <QPointer>

class FileFindController;

// The search hits as list rows, read from the controller on demand.
class FileFindRows : public CountedRowsModel
{
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, SelectedRole, FolderRole, IsFolderRole };

    explicit FileFindRows(FileFindController *controller, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    // Re-reads the controller's hits; a new search starts the rows over.
    void sync();
    // The hits in rows first..last changed kind.
    void kindsChanged(int first, int last);

private:
    QPointer<FileFindController> m_controller;
};
