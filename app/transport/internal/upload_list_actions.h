#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QPointer>

#include <memory>

class Session;
class UploadDataSource;
class UploadItemVModel;
class UploadManager;
class UploaderImpl;

/**
 * What the upload tab asks of the upload side: its list model and the actions on records. The tab
 * runs on its session's upload manager (ManagerUploadActions) unless other actions are installed,
 * such as the upload queue's own (EngineUploadActions).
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

    // The installed actions, else the given session's upload manager's; none with neither.
    static std::shared_ptr<UploadListActions> forSession(Session *session);
    static void install(std::shared_ptr<UploadListActions> actions) { slot() = std::move(actions); }

protected:
    static std::shared_ptr<UploadListActions> &slot()
    {
        static std::shared_ptr<UploadListActions> s_actions;
        return s_actions;
    }
};

// The list model and actions of one session's upload manager; nothing once the manager is gone.
class ManagerUploadActions : public UploadListActions
{
public:
    explicit ManagerUploadActions(UploadManager &manager);

    UploadDataSource *dataSource() override;
    void startAllUploading() override;
    void stopAllUploading() override;
    void retryAllFailedUpload() override;
    QCoro::Task<> deleteAllSelectedData() override;
    void startUpload(UploadItemVModel *item) override;
    void stopUpload(UploadItemVModel *item) override;

private:
    QPointer<UploadManager> m_manager;
    RequestScope m_work;
};

// The actions over a list model and the upload queue, without the manager's checks.
class EngineUploadActions : public UploadListActions
{
public:
    EngineUploadActions(UploadDataSource *source, UploaderImpl &uploader);

    UploadDataSource *dataSource() override { return m_source; }
    void startAllUploading() override;
    void stopAllUploading() override;
    void retryAllFailedUpload() override;
    QCoro::Task<> deleteAllSelectedData() override;
    void startUpload(UploadItemVModel *item) override;
    void stopUpload(UploadItemVModel *item) override;

private:
    UploadDataSource *m_source;
    QPointer<UploaderImpl> m_uploader;
};
