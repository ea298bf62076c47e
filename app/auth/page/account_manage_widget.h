#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

#include <account/account_get_service.h>
class QVBoxLayout;

/**
 * One account as settings rows: the own account (no tag: the main controller) or a sub-account
 * seen by its main account (the sub-account's tag). Everything shown comes from the controller and
 * follows its changes; a sub-account can be deleted after a confirmation. Object names of the rows:
 * "avatarRow", "nameRow", "accountRow", "createdRow", "capacityRow", "subManageRow", "deleteRow";
 * a text value is the row's name + "Value", an arrow the row's name + "Arrow".
 */
class LoginState;

class AccountManageWidget : public QWidget
{
    Q_OBJECT
public:
    // login: the signed-in user the page is opened for (the capacity purchase is theirs).
    AccountManageWidget(std::optional<QString> tag, LoginState *login, QWidget *parent = nullptr);

    AccountGetController *controller() const { return m_controller; }
    // The tag the page was opened with.
    const std::optional<QString> &tag() const { return m_tag; }
    // The account name as shown: characters 4 to 7 of a name of 11 or more become "****".
    static QString maskedAccountName(const QString &name);

signals:
    // A deletion was answered with this code.
    void deleteFinished(int code);

private:
    void rebuild();
    QWidget *capacityRow(bool arrow, const std::optional<QString> &title);
    QCoro::Task<void> deleteAccount();
    // The capacity purchase page; the volume is read again when it closes.
    QCoro::Task<void> openExpandVolume();

    std::optional<QString> m_tag;
    QPointer<LoginState> m_login;
    QPointer<AccountGetController> m_controller;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_appBar = nullptr;
    RequestScope m_work;
};
