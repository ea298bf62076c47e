/*
 * A stacked window that starts on a form and switches to the NAS module's view on request. The
 * entry buttons bring that view to the front and then call the shared NASSDK with what the form
 * holds. Completions write their code and message to the status label and the log, and those of a
 * sign-in also emit signInAnswered. The constructor builds the form, so its fields exist before
 * any other method reads or fills them.
 */
#include "demo_host_window.h"

#include <nimvara/nas_sdk.h>
#include <nimvara/nas_sdk_content_view_controller.h>

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

DemoHostWindow::DemoHostWindow(QWidget *parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("demoHostWindow"));
    setWindowTitle(QStringLiteral("nimvara example"));
    // The first widget added to an empty stack becomes its current page, so the window opens on
    // this screen.
    m_startScreen = buildStartScreen();
    addWidget(m_startScreen);
}

QWidget *DemoHostWindow::buildStartScreen()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("demoStartScreen"));
    auto *layout = new QVBoxLayout(page);
    auto *title = new QLabel(QStringLiteral("NAS 模块演示宿主"), page);
    title->setAlignment(Qt::AlignCenter);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 6);
    title->setFont(big);
    layout->addWidget(title);

    auto *form = new QFormLayout();
    m_token = new QLineEdit(page);
    m_token->setObjectName(QStringLiteral("demoToken"));
    m_authType = new QSpinBox(page);
    // The spin box clamps to this range, also for setCredentials: an authType of 5 ends as 2.
    m_authType->setRange(0, 2);
    m_mobile = new QLineEdit(page);
    m_mobile->setObjectName(QStringLiteral("demoMobile"));
    m_password = new QLineEdit(page);
    // Masks the display only; text() still returns what was typed, which signInWithAccount passes
    // on.
    m_password->setEchoMode(QLineEdit::Password);
    m_areaNo = new QLineEdit(page);
    form->addRow(QStringLiteral("授权 token"), m_token);
    form->addRow(QStringLiteral("授权类型"), m_authType);
    form->addRow(QStringLiteral("手机号"), m_mobile);
    form->addRow(QStringLiteral("密码"), m_password);
    form->addRow(QStringLiteral("区域编号"), m_areaNo);
    layout->addLayout(form);

    auto *byToken = new QPushButton(QStringLiteral("用 token 进入"), page);
    byToken->setObjectName(QStringLiteral("demoEnterByToken"));
    auto *byAccount = new QPushButton(QStringLiteral("用账号进入"), page);
    byAccount->setObjectName(QStringLiteral("demoEnterByAccount"));
    auto *upload = new QPushButton(QStringLiteral("打开上传页"), page);
    auto *logout = new QPushButton(QStringLiteral("退出登录"), page);
    layout->addWidget(byToken);
    layout->addWidget(byAccount);
    layout->addWidget(upload);
    layout->addWidget(logout);
    m_status = new QLabel(page);
    m_status->setObjectName(QStringLiteral("demoStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    layout->addStretch();

    // The module is put on screen first, so it is already visible while the sign-in is pending.
    connect(byToken, &QPushButton::clicked, this, [this] {
        presentModule();
        signInWithToken();
    });
    connect(byAccount, &QPushButton::clicked, this, [this] {
        presentModule();
        signInWithAccount();
    });
    connect(upload, &QPushButton::clicked, this, [this] {
        presentModule();
        // The completion captures this window, so the window must still exist when the SDK
        // answers.
        NASSDK::sharedInstance().openFileUpload(
            {}, [this](int code, QString message) { report(QStringLiteral("打开上传页"), code, message); });
    });
    // Unlike the other buttons, this one leaves the current page as it is.
    connect(logout, &QPushButton::clicked, this, [this] {
        NASSDK::sharedInstance().logoutWithCompletion(
            [this](int code, QString message) { report(QStringLiteral("退出登录"), code, message); });
    });
    return page;
}

void DemoHostWindow::setCredentials(const Credentials &credentials)
{
    m_token->setText(credentials.token);
    m_authType->setValue(credentials.authType);
    m_mobile->setText(credentials.mobile);
    m_password->setText(credentials.password);
    m_areaNo->setText(credentials.areaNo);
}

void DemoHostWindow::showStatus(const QString &text)
{
    m_status->setText(text);
}

void DemoHostWindow::report(const QString &what, int code, const QString &message)
{
    // Code 0 with message "ok" for "退出登录" reads "退出登录: 0 ok". The message is filled in last, so a
    // percent marker inside it is not replaced by a later arg().
    showStatus(QStringLiteral("%1: %2 %3").arg(what).arg(code).arg(message));
    qInfo().noquote() << "demo host:" << what << code << message;
}

void DemoHostWindow::presentModule()
{
    auto *view = NASSDK::sharedInstance().contentViewController();
    // A view already in the stack is not added twice, only brought to the front. addWidget also
    // makes this window the view's parent.
    if (indexOf(view) < 0)
        addWidget(view);
    setCurrentWidget(view);
}

void DemoHostWindow::signInWithToken()
{
    NASSDK::sharedInstance().setAuthToken(m_token->text(), m_authType->value(), [this](int code, QString message) {
        // The status is written before the signal, so a directly connected slot that sets its own
        // status has the last word.
        report(QStringLiteral("token 登录"), code, message);
        emit signInAnswered(code);
    });
}

void DemoHostWindow::signInWithAccount()
{
    NASSDK::sharedInstance().authWithAccount(
        m_mobile->text(), m_password->text(), m_areaNo->text(),
        [this](int code, QString message) {
            report(QStringLiteral("账号登录"), code, message);
            emit signInAnswered(code);
        });
}
