#pragma once

#include "home_data/entity/system_notice_entity.h"
#include "home_data/internal/entity/home_response_error.h"
#include "home_data/internal/entity/using_account_entity.h"

#include <http/request_scope.h>
#include <protocol/file_list_const/i_refresh_model.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class LoginState;
class SystemHttpClient;
class SystemNoticeRows;

/**
 * The notices and the family accounts of one user, shared by the home page and the notice list
 * page: the home controller creates it, and the home page hands it to the list page it opens. The
 * list page pages through it as a refreshable model (pages of 20, first page
 * only in practice: there is no end-of-list test). updated() is the rebuild of everyone bound to
 * it; responseErrorChanged() follows every failed list load. UI loop only.
 */
class SystemNoticeController : public QObject, public IRefreshModel
{
    Q_OBJECT
public:
    // login: the user whose notices and family accounts these are; the requests carry its token only.
    explicit SystemNoticeController(LoginState *login, QObject *parent = nullptr);
    ~SystemNoticeController() override;

    const QList<SystemNoticeEntity> &notices() const { return m_notices; }
    const QList<UsingAccountEntity> &usingAccounts() const { return m_usingAccounts; }
    // The notice at the index; none out of range.
    std::optional<SystemNoticeEntity> at(int index) const;
    int pageNum() const { return m_pageNum; }

    RefreshState state() const override { return m_state.value_or(RefreshState::init); }
    bool isEmpty() const override { return m_notices.isEmpty(); }
    int count() const override { return int(m_notices.size()); }
    bool nomore() const override { return false; }
    // Loads page 1 with refresh, else the next page; action is ignored.
    QCoro::Task<void> doRefresh(bool refresh = true, std::function<void()> func = {},
                                std::optional<int> action = std::nullopt) override;
    QAbstractItemModel *rows() override;

    // Back to init, so the list shows its overlay and loads page 1.
    void loadInit();
    // Page 1 for the home page: replaces the notices on success, keeps them otherwise; the state is
    // not touched.
    QCoro::Task<void> fetchSystemNotice();
    // The family accounts for the home page; a failure or an empty list changes nothing.
    QCoro::Task<void> fetchUsingAccount();

    const HomeResponseError &responseError() const { return m_responseError; }
    // Calls the callback with each new failure; the answered function ends the subscription.
    std::function<void()> addResponseErrorSubscriber(std::function<void(const HomeResponseError &)> callback);

signals:
    void updated();
    void responseErrorChanged(const HomeResponseError &error);

private:
    void update();
    void setNotices(QList<SystemNoticeEntity> notices);

    QList<SystemNoticeEntity> m_notices;
    QList<UsingAccountEntity> m_usingAccounts;
    std::optional<RefreshState> m_state;
    int m_pageNum = 1;
    HomeResponseError m_responseError;
    SystemNoticeRows *m_rows = nullptr;
    // Shared with the requests, so an answer after this went touches nothing freed.
    std::shared_ptr<SystemHttpClient> m_system;
    // Its requests end with it (and so with the home controller that owns it).
    RequestScope m_work;
};
