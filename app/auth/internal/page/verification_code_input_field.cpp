/*
 * Puts a six-character code field beside a button that requests the code. The countdown and
 * first-request state live in the notifier, and the button is redrawn from them on each of its
 * changed() signals. Text changes in the field are passed on unaltered through this widget's own
 * changed().
 */
#include "auth/internal/page/verification_code_input_field.h"

#include "auth/internal/page/login_input_field.h"
#include "auth/internal/page/verification_code_notifier.h"

#include <login/repository/login_state.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QPushButton>

using namespace WidgetStyle;

VerificationCodeInputField::VerificationCodeInputField(LoginState *login, const QString &mobile, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("codeRow"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(48_w);
    setStyleSheet(QStringLiteral("#codeRow{background:#F7F7F7;border-radius:%1px;}").arg(5_w));
    // Created before the button because the connections and the first updateButton() call below
    // read it.
    m_notifier = new VerificationCodeNotifier(login, mobile, this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(15_w, 0, 15_w, 0);
    row->setSpacing(15_w);
    m_field = new LoginInputField(QStringLiteral("输入短信验证码"), 6, false, Qt::ImhDigitsOnly, this);
    m_field->setObjectName(QStringLiteral("codeField"));
    row->addWidget(m_field, 1);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("codeButton"));
    m_button->setFixedHeight(30_w);
    m_button->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_button);
    connect(m_field, &LoginInputField::changed, this, &VerificationCodeInputField::changed);
    connect(m_notifier, &VerificationCodeNotifier::changed, this, &VerificationCodeInputField::updateButton);
    // The button is dimmed but not disabled while counting, so the click itself has to be ignored
    // here.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (!m_notifier->isCounting())
            m_work.start(m_notifier->requestVerifyCode());
    });
    // The notifier has not signalled yet, so the first look is drawn by hand.
    updateButton();
}

// The button is wider after the first request to make room for the seconds, and keeps that width
// when the count ends.
void VerificationCodeInputField::updateButton()
{
    QString text;
    double opacity = 1.0;
    if (m_notifier->isFirstRequest()) {
        text = QStringLiteral("获取验证码");
        m_button->setFixedWidth(81_w);
        m_button->setFont(makeFont(13_sp, 500));
    } else {
        m_button->setFixedWidth(101_w);
        m_button->setFont(makeFont(13_sp));
        if (m_notifier->isCounting()) {
            text = QStringLiteral("重新获取(%1s)").arg(m_notifier->remainingSeconds());
            // The opacity goes into the text colour alone; the blue background keeps its full
            // strength.
            opacity = 0.4;
        } else {
            text = QStringLiteral("重新获取");
        }
    }
    m_button->setText(text);
    m_button->setStyleSheet(QStringLiteral("QPushButton{background:#018FFF;border:none;border-radius:%1px;"
                                           "color:rgba(255,255,255,%2);}")
                                .arg(5_w)
                                .arg(opacity));
}
