#pragma once

#include <http/request_scope.h>

#include "transport/internal/download_list_binding.h"
#include "transport/internal/transfer_tab.h"

#include <QPointer>

class QLabel;
class Session;
class QStackedLayout;
class TransferListModel;
class TransferListView;

/**
 * A download tab (storage or album): the downloads of its target in three sections with headers,
 * footers and bulk buttons, one painted row per download. Rows repaint alone when their
 * download reports; the list changes only by the rows that came, went or moved. Every action
 * goes to the download list binding. While the binding reads its rows the tab shows the loading
 * view. Object names: "downloadList_<target>", "downloadEmpty_<target>", "downloadLoading_<target>".
 */
class DownloadListPage : public TransferTab
{
    Q_OBJECT
public:
    DownloadListPage(Session *session, DownloadListTarget type, SelectCallback selectCallback,
                     QWidget *parent = nullptr);

    void updateSelectState(bool isSelectMode) override;
    void selectAll(bool selected) override;
    QCoro::Task<> deleteAllSelected() override;

    DownloadListTarget type() const { return m_type; }
    DownloadListBinding *binding() const { return m_binding; }
    TransferListView *listView() const { return m_view; }
    TransferListModel *listModel() const { return m_model; }

    void didSelectCell(QObject *item, bool isSelectMode);

private:
    void onTapped(int row, const QPoint &pos);
    void onLongPressed(int row);
    void refreshEmpty();
    QCoro::Task<> share(QPointer<QObject> item);
    QCoro::Task<> openFinished(QPointer<QObject> item);

    DownloadListTarget m_type;
    QPointer<DownloadListBinding> m_binding;
    TransferListModel *m_model = nullptr;
    TransferListView *m_view = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_loading = nullptr;
    QStackedLayout *m_stack = nullptr;
    RequestScope m_work;
};
