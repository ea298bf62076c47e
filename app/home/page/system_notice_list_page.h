#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CommonRefreshWidget;
class SystemNoticeController;

/**
 * "通知消息": the notices of the registered notice controller as a pull-to-refresh list (no
 * paging). Opening it starts from the first page again; a failed load keeps what is shown and
 * toasts the failure; a tap hands the notice's link to openLink. Object name
 * "systemNoticeListPage".
 */
class SystemNoticeListPage : public QWidget
{
    Q_OBJECT
public:
    using OpenLink = std::function<void(std::optional<QString> link)>;

    static constexpr const char *kEmptyText = "这里没有更多的通知消息了哦～";

    SystemNoticeListPage(SystemNoticeController *controller, OpenLink openLink, QWidget *parent = nullptr);
    ~SystemNoticeListPage() override;

    CommonRefreshWidget *list() const { return m_list; }

private:
    QPointer<SystemNoticeController> m_noticeController;
    OpenLink m_openLink;
    CommonRefreshWidget *m_list = nullptr;
    std::function<void()> m_unsubscribe;
};
