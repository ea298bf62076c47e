#pragma once

#include "transport/internal/transfer_row_data.h"

#include <QObject>

/**
 * A transfer list as three sections (in progress, failed, finished) of item objects, each with
 * a header and, for the first two, a footer. The list model reads it; the source announces a
 * change of the sections' contents or of the header texts through structureChanged (the model
 * finds out which), and a change of one item's look through itemChanged.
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

signals:
    void structureChanged();
    void itemChanged(QObject *item);
};
