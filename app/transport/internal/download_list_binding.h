#pragma once

#include "transport/internal/transfer_sections.h"

#include <QCoroTask>

#include <functional>

class QObject;

// The target of a download list: the phone's storage folder or its photo album.
enum class DownloadListTarget { storage = 0, album = 1 };

/**
 * One download list (storage or album) as its tab sees it: the three sections of the download
 * data source, with what the tab reads of a row, and the download manager's actions. Rows are the
 * data source's own item objects. The binding for the download manager is installed through
 * setFactory; the page builds one per tab and owns it. Contract: itemChanged for a row whose
 * progress, state or tick changed; structureChanged when rows came, went or moved, or a header
 * text changed; the selection callback after every change of the ticked set.
 */
class DownloadListBinding : public TransferSections
{
    Q_OBJECT
public:
    using SelectCallback = std::function<void(int selectedCount, bool selectedAll)>;
    using Factory = std::function<DownloadListBinding *(DownloadListTarget target, QObject *parent)>;

    using TransferSections::TransferSections;

    virtual bool hasData() const = 0;
    // True while the rows are being read (the tab shows its loading view meanwhile).
    virtual bool isLoading() const { return false; }
    virtual bool hasDownloadingStatusFile() const = 0;
    virtual void initialize() = 0;
    virtual void setAllDataSelected(bool selected) = 0;
    virtual void setSelectCallback(SelectCallback callback) = 0;

    virtual QString displayName(QObject *item) const = 0;
    virtual bool isSelected(QObject *item) const = 0;
    virtual void setSelected(QObject *item, bool selected) = 0;
    virtual bool isInDownload(QObject *item) const = 0;
    virtual bool isFinished(QObject *item) const = 0;
    virtual QCoro::Task<QString> getLocalFilePath(QObject *item) = 0;

    virtual void startAll() = 0;
    virtual void stopAll() = 0;
    virtual void retryAll() = 0;
    virtual QCoro::Task<> deleteAllSelected() = 0;
    virtual void startDownload(QObject *item) = 0;
    virtual void stopDownload(QObject *item) = 0;

    static void setFactory(Factory factory) { factory_() = std::move(factory); }
    static DownloadListBinding *create(DownloadListTarget target, QObject *parent)
    {
        return factory_() ? factory_()(target, parent) : nullptr;
    }

private:
    static Factory &factory_()
    {
        static Factory s_factory;
        return s_factory;
    }
};
