#pragma once

#include "transport/internal/transfer_row_data.h"

#include <QObject>

/**
 * A transfer list as three sections (in progress, failed, finished) of item objects, each with
 * a header and, for the first two, a footer. The list model reads it; the source announces a
 * change of the sections' contents or of the header texts through structureChanged (the model
 * finds out which), and a change of one item's look through itemChanged. A windowed section holds
 * only what is near the screen: item() answers nullptr for a row not read yet and starts reading
 * it, rowsRead announces the rows read, and the rows are told apart by place, not by item.
 */
class TransferSections : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual int rowCount(int section) const = 0;
    virtual QObject *item(int section, int row) const = 0;
    // Empty title: no header for the section.
    virtual TransferRowData header(int section) const = 0;
    virtual bool hasFooter(int section) const = 0;
    virtual TransferRowData rowData(QObject *item, int section, bool selectMode) const = 0;
    virtual bool windowed(int section) const
    {
        Q_UNUSED(section);
        return false;
    }
    // The item's place in a windowed section while it is held; -1 otherwise.
    virtual int indexOf(int section, QObject *item) const
    {
        Q_UNUSED(section);
        Q_UNUSED(item);
        return -1;
    }

signals:
    void structureChanged();
    void itemChanged(QObject *item);
    void rowsRead(int section, int first, int count);
};
