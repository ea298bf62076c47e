#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QWidget>

class CheckBoxWidget;
class QPushButton;

/**
 * Shown before a user first opens the photo-print service: the service's logo and description,
 * the button "我已知晓" and, under it, the agreement box (ticked at first) with links to the
 * service's user agreement and privacy pages. With the box ticked the button stores the user's
 * agreement and replaces this page with the print page; unticked it is grey and does nothing.
 * Object names: "cloudPrintIntroPage", "printAgreeButton", "consentCheckBox",
 * "printUserAgreement", "printPrivacy".
 */
class CloudPrintIntroPage : public QWidget
{
    Q_OBJECT
public:
    explicit CloudPrintIntroPage(QWidget *parent = nullptr);

    bool agreed() const;

private:
    void render();
    QCoro::Task<> confirm();

    CheckBoxWidget *m_box;
    QPushButton *m_button;
    RequestScope m_work;
};
