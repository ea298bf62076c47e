#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AccountGetController;
class LoginState;
class CommonTextAppBar;
class QLineEdit;
class QToolButton;

/**
 * Edits one name: the own user name (no tag: the main controller) or a sub-account's remark name
 * (the sub-account's tag). The field keeps at most 20 user-perceived characters and no white space;
 * an empty field saves nothing. A saved name is written into the controller before the page closes.
 * Object names: "nameField", "nameClear", and the app bar's "appBarAction".
 */
class UserNameModifyWidget : public QWidget
{
    Q_OBJECT
public:
    // login: the signed-in user who edits the name; the save carries their token only.
    UserNameModifyWidget(QString title, bool showSaveAction, LoginState *login,
                         std::optional<QString> controllerTag = std::nullopt, QWidget *parent = nullptr);

    bool isEmpty() const;
    bool enabled() const { return !isEmpty(); }

signals:
    // A save finished with this answer code.
    void saveFinished(int code);

private:
    void refresh();
    void save();
    QCoro::Task<void> updateUserName(QPointer<AccountGetController> controller, QString name);

    QString m_title;
    bool m_showSaveAction;
    QPointer<AccountGetController> m_controller;
    QPointer<LoginState> m_login;
    CommonTextAppBar *m_appBar = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    RequestScope m_work;
};
