#pragma once

#include <QPointer>
#include <QWidget>

class AccountGetController;
class LoginState;
class QVBoxLayout;

/**
 * The main account's sub-accounts, following the main controller's list request: loading (the
 * overlay), the list with the create bar, the empty state, and the error display with retry. A
 * failed load is toasted once. At most 5 sub-accounts can be created. Object names: rows
 * "subAccountRow" (one per sub-account, in order), "createButton", "emptyState", "emptyText",
 * "emptyButton", "retryButton".
 */
class SubAccountListWidget : public QWidget
{
    Q_OBJECT
public:
    // login: the main account whose sub-accounts are listed.
    explicit SubAccountListWidget(LoginState *login, QWidget *parent = nullptr);

private:
    void rebuild();
    void create();
    QWidget *buildRow(AccountGetController *controller);
    QWidget *buildState(const QString &text, const QString &button, std::function<void()> onTap);

    QPointer<AccountGetController> m_controller;
    QPointer<LoginState> m_login;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
};
