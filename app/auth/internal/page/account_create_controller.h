#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

// What the account service made of a code request for the typed mobile number.
enum class CreateCodeOutcome {
    NotAsked,  // the mobile number is no valid one: nothing sent
    Sent,      // 200 or 206: the countdown has started
    Refused,   // any other answer: nothing shown, no countdown
};

// What the account service made of a creation; each failure but Failed has its own text.
enum class SubAccountCreateOutcome {
    Created,           // 200 or 206
    CodeNotRequested,  // 903
    CodeIncorrect,     // 1012
    PasswordRefused,   // 931
    MobileTaken,       // 920
    UnsafeName,        // 999
    Failed,            // any other answer, transport failures included
};

struct SubAccountCreateResult
{
    SubAccountCreateOutcome outcome = SubAccountCreateOutcome::Failed;
    int code = 0;  // the answer's code, for the time-out and offline texts
};

// The typed form of a creation, already checked.
struct SubAccountForm
{
    QString mobile;
    int preCapacity = 0;
    QString password;
    std::optional<QString> remark;
    QString code;
};

// The creation page's fields as typed (none: left empty); the mobile number is the controller's.
struct SubAccountFormInput
{
    std::optional<QString> code;
    std::optional<QString> remark;
    std::optional<QString> capacity;
    std::optional<QString> password;
};

// What the form's own checks make of the typed fields, in the order they are checked; only Ready
// sends anything.
enum class SubAccountFormCheck {
    Ready,
    MobileMissing,
    MobileInvalid,
    CodeMissing,
    CodeInvalid,
    CapacityMissing,
    CapacityOverLeft,  // more than the main account can still give, or no figure a quota can be
    PasswordMissing,
    PasswordTooShort,  // fewer than 8 characters
    PasswordInvalid,
};

struct SubAccountFormOutcome
{
    SubAccountFormCheck check = SubAccountFormCheck::Ready;
    std::optional<SubAccountForm> form;  // set on Ready
};

/**
 * The state of the sub-account creation page: the typed mobile number, the code countdown and the
 * capacity the main account can still give (whole GB, -1 until known), and what the account service's
 * answers to the code request and the creation mean. Lives as long as the page; closing it stops the
 * countdown and cancels a code request under way. changed() follows every change.
 */
class LoginState;

class AccountCreateController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCountdownSeconds = 60;

    // login: the main account creating the sub-account; every request carries its token only.
    explicit AccountCreateController(LoginState *login, QObject *parent = nullptr);
    ~AccountCreateController() override;

    int countdown() const { return m_countdown; }
    bool isCounting() const { return m_isCounting; }
    const QString &inputMobile() const { return m_inputMobile; }
    int volumeLeft() const { return m_volumeLeft; }
    // "剩余可配<n>GB", none while the capacity left is unknown.
    std::optional<QString> volumeText() const;

    void updateMobile(const QString &text);
    static bool verifyMobileNum(const QString &text);
    static bool checkVerifyCode(const std::optional<QString> &text);
    static bool verifyPassword(const std::optional<QString> &text);
    bool verifyVolumeInput(const std::optional<QString> &text) const;
    void startTimer();
    QCoro::Task<void> fetchVolumeLeft();
    // Checks the typed fields with inputMobile(); on Ready the form to send.
    SubAccountFormOutcome checkForm(const SubAccountFormInput &input) const;
    // Asks a code for inputMobile(); on Sent the countdown runs.
    QCoro::Task<CreateCodeOutcome> requestCreateCode();
    // Creates the sub-account; on Created the main account's list is loaded again. Not cancelled
    // with the page: a creation the server took is reported whoever is left to see it.
    QCoro::Task<SubAccountCreateResult> registerSubAccount(SubAccountForm form);
    static SubAccountCreateOutcome createOutcomeOf(int code);
    // Loads the capacity left once.
    void onInit();

    // The length of one countdown tick (tests shorten it).
    static void setTickIntervalMs(int ms);

signals:
    void changed();

private:
    QPointer<LoginState> m_login;
    int m_countdown = 0;
    bool m_isCounting = false;
    QString m_inputMobile;
    int m_volumeLeft = -1;
    QTimer *m_timer = nullptr;
    // The code request and the capacity load: cancelled when the controller (and its page) goes.
    RequestScope m_work;
};
