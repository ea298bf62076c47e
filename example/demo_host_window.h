#pragma once

#include <QPointer>
#include <QStackedWidget>

class QLabel;
class QLineEdit;
class QSpinBox;

// The demo host's window: its own start screen with the sign-in fields, and the module's content
// view pushed on top of it, as a phone host pushes the SDK's view controller.
class DemoHostWindow : public QStackedWidget
{
    Q_OBJECT
public:
    struct Credentials
    {
        QString token;
        int authType = 0;
        QString mobile;
        QString password;
        QString areaNo;
    };

    explicit DemoHostWindow(QWidget *parent = nullptr);

    void setCredentials(const Credentials &credentials);
    void showStatus(const QString &text);
    // Pushes the module's view over the start screen.
    void presentModule();
    void signInWithToken();
    void signInWithAccount();

signals:
    // The module answered a sign-in.
    void signInAnswered(int code);

private:
    QWidget *buildStartScreen();
    void report(const QString &what, int code, const QString &message);

    QPointer<QWidget> m_startScreen;
    QLineEdit *m_token = nullptr;
    QSpinBox *m_authType = nullptr;
    QLineEdit *m_mobile = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_areaNo = nullptr;
    QLabel *m_status = nullptr;
};
