#pragma once

#include <http/request_scope.h>

#include "transport/internal/transfer_tab.h"

#include <QPointer>

#include <memory>

class NasFile;
class QLabel;
class LoginState;
class Session;
class QStackedLayout;
class TransferListModel;
class TransferListView;
#include <upload/upload_data_source.h>
class UploadItemVModel;
class UploadListActions;
class UploadSections;

/**
 * The "上传列表" tab: every upload record in three sections with their headers and bulk buttons,
 * one painted row per record. Rows repaint alone when their item changes; the list changes only
 * by the rows that came, went or moved. Every action goes to the upload side's actions; the tab
 * keeps no upload state of its own. Until the list has loaded it shows the loading view.
 * Object names: "uploadList", "uploadEmpty", "uploadLoading".
 */
class UploadTabWidget : public TransferTab
{
    Q_OBJECT
public:
    UploadTabWidget(Session *session, SelectCallback selectCallback, QWidget *parent = nullptr);

    void updateSelectState(bool isSelectMode) override;
    void selectAll(bool selected) override;
    QCoro::Task<> deleteAllSelected() override;

    TransferListView *listView() const { return m_view; }
    TransferListModel *listModel() const { return m_model; }

    // UploadHandlerMixin
    void startAll();
    void stopAll();
    void retryAll();
    void startUpload(UploadItemVModel *item);
    void stopUpload(UploadItemVModel *item);
    void didSelectCell(UploadItemVModel *item, bool isSelectMode);
    // Refused while the user the tab was made for is suspended.
    void openRemoteFile(const NasFile &file);

private:
    void onTapped(int row, const QPoint &pos);
    void onLongPressed(int row);
    void refreshEmpty();

    QPointer<LoginState> m_login;
    std::shared_ptr<UploadListActions> m_actions;
    QPointer<UploadDataSource> m_source;
    UploadSections *m_sections = nullptr;
    TransferListModel *m_model = nullptr;
    TransferListView *m_view = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_loading = nullptr;
    QStackedLayout *m_stack = nullptr;
    RequestScope m_work;
};
