#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AccountGetController;
class CommonTextAppBar;
class LoginState;
class QLabel;
class QLineEdit;

/**
 * Changes a sub-account's quota in whole GB: not below its used capacity, and an increase not
 * above what the main account has left (no upper check while that is unknown). A figure that is
 * no integer or whose byte count leaves 64 bits sends nothing. Object names: "volumeField",
 * "volumeHint", and the app bar's "appBarAction".
 */
class SubAccountVolumeModifyPage : public QWidget
{
    Q_OBJECT
public:
    // login: the signed-in user changing the quota; the figures are read again from their NAS.
    SubAccountVolumeModifyPage(QString tag, LoginState *login, QWidget *parent = nullptr);

signals:
    void updateFinished(int code);

private:
    void refresh();
    void save();
    QCoro::Task<void> update(qint64 gb);

    QPointer<AccountGetController> m_controller;
    QPointer<LoginState> m_login;
    std::optional<qint64> m_total;
    std::optional<qint64> m_used;
    std::optional<QString> m_usedText;
    CommonTextAppBar *m_appBar = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_hint = nullptr;
    RequestScope m_work;
};
