#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>
#include <utility>

class AccountCreateController;
class LoginState;
enum class SubAccountCreateOutcome;
enum class SubAccountFormCheck;
class QLineEdit;
class QPushButton;

/**
 * The creation of a sub-account: mobile number, SMS code (with the code button and its countdown),
 * optional remark, capacity in GB and password. Every input the controller's form check refuses is
 * answered by a toast and the focus on its row, and sends nothing. The answers' meanings are AccountCreateController's,
 * which owns the code request and ends it with the page. Object names: "mobileField", "codeField", "remarkField",
 * "capacityField", "passwordField", "codeButton", "passwordHint", and the app bar's "appBarAction".
 */
class SubAccountCreateWidget : public QWidget
{
    Q_OBJECT
public:
    // login: the main account the sub-account is created for.
    explicit SubAccountCreateWidget(LoginState *login, QWidget *parent = nullptr);

    AccountCreateController *controller() const { return m_controller; }
    int focusIndex() const { return m_focusIndex; }

signals:
    // A creation request was answered with this code.
    void createFinished(int code);

private:
    QLineEdit *addRow(int index, const QString &hint, QWidget *trailing = nullptr);
    void moveFocusToNext(int index);
    void refreshCodeButton();
    void refreshCapacityHint();
    QCoro::Task<void> handleVerifyCodeTimer();
    QCoro::Task<void> prepareToRegister();
    // The toast a refused form shows and the row that takes the focus.
    static std::pair<QString, int> refusalOf(SubAccountFormCheck check);
    // The text a refused creation shows; none for the default one.
    static std::optional<QString> failureText(SubAccountCreateOutcome outcome);

    AccountCreateController *m_controller;
    QList<QLineEdit *> m_fields;
    QPushButton *m_codeButton = nullptr;
    int m_focusIndex = 0;
    RequestScope m_work;
};
