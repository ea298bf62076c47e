#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QWidget>

class CheckBoxWidget;
class QPushButton;

/**
 * The agreement asked once per user before the camera's cloud recordings can be browsed: the
 * button "授权访问" records it (with the box ticked, or after the dialog's "勾选并登录") and
 * replaces this page by the recordings browser. Nothing is sent to any server. Object names:
 * "halvoAuthorizeButton", "halvoAgreementCheck", "halvoAgreementLink".
 */
class UserAuthorizePage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSettleMs = 200;

    explicit UserAuthorizePage(QWidget *parent = nullptr);

    bool checked() const;
    // The button's tap: records the agreement, asking first when the box is not ticked.
    QCoro::Task<void> authorize();

signals:
    // The agreement was recorded (or could not be) and the page acted on it.
    void authorizeHandled(bool recorded);

private:
    QCoro::Task<void> doCloudReviewAuthImpl();
    void openAgreement();

    CheckBoxWidget *m_check = nullptr;
    QPushButton *m_button = nullptr;
    RequestScope m_work;
};
