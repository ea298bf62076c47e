#pragma once

#include <http/request_scope.h>

#include <QCoroTask>

#include <memory>

class UploadDataSource;
class UploadItemVModel;

/**
 * What the upload tab asks of the upload side: its list model and the actions on records. The
 * upload manager's adapter is installed when the manager exists; until then the actions run on
 * the upload queue directly (EngineUploadActions).
 */
class UploadListActions
{
public:
    virtual ~UploadListActions() = default;

    virtual UploadDataSource *dataSource() = 0;
    virtual void startAllUploading() = 0;
    virtual void stopAllUploading() = 0;
    virtual void retryAllFailedUpload() = 0;
    virtual QCoro::Task<> deleteAllSelectedData() = 0;
    virtual void startUpload(UploadItemVModel *item) = 0;
    virtual void stopUpload(UploadItemVModel *item) = 0;

    // The installed actions, else the upload manager's.
    static UploadListActions *current();
    static void install(std::shared_ptr<UploadListActions> actions) { slot() = std::move(actions); }

protected:
    static std::shared_ptr<UploadListActions> &slot()
    {
        static std::shared_ptr<UploadListActions> s_actions;
        return s_actions;
    }
};

// The upload manager's list model and actions.
class ManagerUploadActions : public UploadListActions
{
public:
    UploadDataSource *dataSource() override;
    void startAllUploading() override;
    void stopAllUploading() override;
    void retryAllFailedUpload() override;
    QCoro::Task<> deleteAllSelectedData() override;
    void startUpload(UploadItemVModel *item) override;
    void stopUpload(UploadItemVModel *item) override;

private:
    RequestScope m_work;
};

// The actions over a list model and the upload queue, without the manager's checks.
class EngineUploadActions : public UploadListActions
{
public:
    explicit EngineUploadActions(UploadDataSource *source) : m_source(source) {}

    UploadDataSource *dataSource() override { return m_source; }
    void startAllUploading() override;
    void stopAllUploading() override;
    void retryAllFailedUpload() override;
    QCoro::Task<> deleteAllSelectedData() override;
    void startUpload(UploadItemVModel *item) override;
    void stopUpload(UploadItemVModel *item) override;

private:
    UploadDataSource *m_source;
};
