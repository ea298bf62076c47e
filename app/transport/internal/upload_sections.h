#pragma once

#include "transport/internal/transfer_sections.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <upload/upload_data_source.h>
class UploadItemVModel;

// The upload list model seen as the three sections of the upload tab.
class UploadSections : public TransferSections
{
    Q_OBJECT
public:
    explicit UploadSections(UploadDataSource *source, QObject *parent = nullptr);

    int rowCount(int section) const override;
    QObject *item(int section, int row) const override;
    TransferRowData header(int section) const override;
    bool hasFooter(int section) const override;
    TransferRowData rowData(QObject *item, int section, bool selectMode) const override;
    bool windowed(int section) const override;
    int indexOf(int section, QObject *item) const override;

    UploadDataSource *source() const { return m_source; }

private:
    // byPlace: first listed in a windowed section.
    void watch(UploadItemVModel *item, bool byPlace) const;

    QPointer<UploadDataSource> m_source;
    // Items whose changes are forwarded; an item is watched from its first listing on.
    mutable QSet<QObject *> m_watched;
    mutable QHash<QObject *, QString> m_icons;
};
