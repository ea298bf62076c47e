#pragma once

#include <http/request_scope.h>

#include <clone_data/view_model/poll_timer.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class CloneListHandler;
class LoginState;
class CloneListRows;
class LoadStateView;
class LoginState;
class QListView;

/**
 * "我的转存": the user's copy records, those in progress above the finished ones. Opening loads
 * them once and then polls every 5 s until the page goes; the state view (loading, list, empty,
 * network failure with retry) changes only after a load the page asked for, while a poll that
 * changed the counts rebuilds the list. Object names: "cloneListPage", "cloneListBack",
 * "cloneRecordList".
 */
class CloneListPage : public QWidget
{
    Q_OBJECT
public:
    // login: the user whose records are shown, whose NAS the rows' thumbnails come from. The poll
    // runs on the given timer (the event loop's when none).
    explicit CloneListPage(LoginState *login, std::unique_ptr<PollTimer> timer = {}, QWidget *parent = nullptr);
    ~CloneListPage() override;

    CloneListHandler *handler() const { return m_handler; }
    LoadStateView *loadStateView() const { return m_loadStateView; }
    CloneListRows *rows() const { return m_rows; }
    // Loads once and (re)starts the poll.
    QCoro::Task<void> refresh();

signals:
    // A load the page asked for has been applied to the state view.
    void refreshed();

private:
    QWidget *buildContent(QWidget *context);

    QPointer<LoginState> m_login;
    CloneListHandler *m_handler;
    CloneListRows *m_rows;
    LoadStateView *m_loadStateView = nullptr;
    RequestScope m_work;
};
