/*
 * Checks and sends the form that creates a sub-account, and fetches how much capacity is left to
 * give. onInit starts that fetch; until it succeeds a negative m_volumeLeft stands for "not known"
 * and the capacity is not held against it. requestCreateCode asks for a code for the typed number
 * and starts the countdown, checkForm answers either the first thing wrong or a finished
 * SubAccountForm, and registerSubAccount sends such a form. The last step does not check again, so
 * it should be given a form that came back as Ready.
 */
#include "auth/internal/page/account_create_controller.h"

#include "auth/internal/page/account_input_filter.h"
#include <account/account_get_service.h>
#include <account/auth_manager.h>
#include <core/json/safety_json.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/window_mx.h>

#include <QPointer>
#include <QRegularExpression>

#include <limits>

namespace {
// Shared by all controllers and read when a countdown starts, so a change does not affect one
// already running.
int s_tickMs = 1000;
// Digits, ASCII letters and the 26 symbols a password may hold.
const QString kPasswordSymbols = QStringLiteral("!#$%^&*(){}~.<>-_=+/?:@`\\\"");
}  // namespace

AccountCreateController::AccountCreateController(LoginState *login, QObject *parent) : QObject(parent), m_login(login)
{
}

AccountCreateController::~AccountCreateController()
{
    if (m_timer)
        m_timer->stop();
}

void AccountCreateController::setTickIntervalMs(int ms)
{
    s_tickMs = ms;
}

std::optional<QString> AccountCreateController::volumeText() const
{
    if (m_volumeLeft < 0)
        return std::nullopt;
    return QStringLiteral("剩余可配%1GB").arg(m_volumeLeft);
}

void AccountCreateController::updateMobile(const QString &text)
{
    m_inputMobile = text;
    emit changed();
}

bool AccountCreateController::verifyMobileNum(const QString &text)
{
    static const QRegularExpression mobile(QStringLiteral("^1\\d{10}$"));
    return mobile.match(text).hasMatch();
}

bool AccountCreateController::checkVerifyCode(const std::optional<QString> &text)
{
    // Four or six digits, so five are refused; a missing text is tested as an empty one and fails.
    static const QRegularExpression code(QStringLiteral("^(\\d{4}|\\d{6})$"));
    return code.match(text.value_or(QString())).hasMatch();
}

bool AccountCreateController::verifyPassword(const std::optional<QString> &text)
{
    if (!text)
        return false;
    const QString trimmed = text->trimmed();
    if (trimmed.size() < 8)
        return false;
    for (const QChar c : trimmed) {
        // isLetterOrNumber alone would also accept letters of other scripts, so the ASCII range is
        // tested with it. A space within the password is refused, as it is not among the symbols.
        const bool ascii = c.unicode() < 128 && (c.isLetterOrNumber());
        if (!ascii && !kPasswordSymbols.contains(c))
            return false;
    }
    return true;
}

bool AccountCreateController::verifyVolumeInput(const std::optional<QString> &text) const
{
    // Answers just whether the figure exceeds what is left. With 100 left, "100" passes and "101"
    // does not; an unknown remainder or an unreadable text passes here, and checkForm deals with
    // the latter when it parses the figure.
    if (m_volumeLeft < 0 || !text || text->isEmpty())
        return true;
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok);
    if (!ok)
        return true;
    return value <= m_volumeLeft;
}

void AccountCreateController::startTimer()
{
    // A call during a countdown does not restart it.
    if (m_isCounting)
        return;
    m_isCounting = true;
    m_countdown = kCountdownSeconds;
    // Made once and reused: connecting again for a later countdown would take off more than one
    // per tick.
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] {
            --m_countdown;
            // The counting flag is cleared before changed() goes out, so listeners to the last
            // tick already see the countdown as ended.
            if (m_countdown <= 0) {
                m_isCounting = false;
                m_timer->stop();
            }
            emit changed();
        });
    }
    m_timer->start(s_tickMs);
    emit changed();
}

QCoro::Task<void> AccountCreateController::fetchVolumeLeft()
{
    QPointer<AccountCreateController> self(this);
    const HttpResponse answer = co_await AuthManager::fetchResidueCapacity(m_login, m_work.token());
    if (!self || !answer.isSuccess())
        co_return;
    const auto map = safetyParseMap(answer.data);
    const QVariant left = map ? map->value(QStringLiteral("residueCapacity")) : QVariant();
    // A value of another type, or a missing one, leaves the figure as it was.
    if (left.typeId() == QMetaType::Int || left.typeId() == QMetaType::LongLong) {
        m_volumeLeft = left.toInt();
        emit changed();
    }
}

SubAccountFormOutcome AccountCreateController::checkForm(const SubAccountFormInput &input) const
{
    using C = SubAccountFormCheck;
    const auto refused = [](C check) { return SubAccountFormOutcome{check, std::nullopt}; };
    // The order decides which problem the user hears of first. The presence checks also have to
    // come before the lines that dereference capacity, password and code.
    if (m_inputMobile.isEmpty())
        return refused(C::MobileMissing);
    if (!verifyMobileNum(m_inputMobile))
        return refused(C::MobileInvalid);
    if (!input.code)
        return refused(C::CodeMissing);
    if (!checkVerifyCode(input.code))
        return refused(C::CodeInvalid);
    if (!input.capacity)
        return refused(C::CapacityMissing);
    if (!verifyVolumeInput(input.capacity))
        return refused(C::CapacityOverLeft);
    if (!input.password)
        return refused(C::PasswordMissing);
    // verifyPassword refuses short text as well; testing the length first gives a short password
    // its own answer.
    if (AccountInputFilter::characterCount(*input.password) < 8)
        return refused(C::PasswordTooShort);
    if (!verifyPassword(input.password))
        return refused(C::PasswordInvalid);

    const std::optional<qint64> preCapacity = safetyParseInt(*input.capacity);
    accountPrint(QStringLiteral("prepare to register subAccount with preCapacity: ") +
                 (preCapacity ? QString::number(*preCapacity) : QStringLiteral("null")));
    // A figure past the int range is no quota the server could take.
    if (!preCapacity || *preCapacity > std::numeric_limits<int>::max())
        return refused(C::CapacityOverLeft);
    return {C::Ready, SubAccountForm{m_inputMobile, int(*preCapacity), *input.password, input.remark, *input.code}};
}

QCoro::Task<CreateCodeOutcome> AccountCreateController::requestCreateCode()
{
    if (!verifyMobileNum(m_inputMobile))
        co_return CreateCodeOutcome::NotAsked;
    QPointer<AccountCreateController> self(this);
    const HttpResponse answer = co_await AuthManager::requestCreateCode(m_login, m_inputMobile, m_work.token());
    if (!self || !answer.isSuccess())
        co_return CreateCodeOutcome::Refused;
    // Started only after a successful answer, so a refused request can be repeated without
    // waiting.
    startTimer();
    co_return CreateCodeOutcome::Sent;
}

SubAccountCreateOutcome AccountCreateController::createOutcomeOf(int code)
{
    switch (code) {
        case 200:
        case 206:
            return SubAccountCreateOutcome::Created;
        case 903:
            return SubAccountCreateOutcome::CodeNotRequested;
        case 1012:
            return SubAccountCreateOutcome::CodeIncorrect;
        case 931:
            return SubAccountCreateOutcome::PasswordRefused;
        case 920:
            return SubAccountCreateOutcome::MobileTaken;
        case 999:
            return SubAccountCreateOutcome::UnsafeName;
        default:
            // The raw code travels beside the outcome in SubAccountCreateResult, so callers can
            // still tell these failures apart.
            return SubAccountCreateOutcome::Failed;
    }
}

// The form is taken by value so that it lives in the coroutine until the answer is there, even if
// the caller's copy is gone.
QCoro::Task<SubAccountCreateResult> AccountCreateController::registerSubAccount(SubAccountForm form)
{
    // Nothing of this object is read past the await: the page may have closed meanwhile.
    const QPointer<LoginState> login = m_login;
    // Unlike the other two requests, this one is not given m_work's token.
    const HttpResponse answer = co_await AuthManager::registerSubAccount(login, form.mobile, form.preCapacity,
                                                                         form.password, form.remark, form.code);
    const SubAccountCreateOutcome outcome = createOutcomeOf(answer.code);
    if (outcome == SubAccountCreateOutcome::Created) {
        // Reloads the main account's list so that the new sub-account can appear there; this runs
        // even if the page has closed.
        if (AccountGetController *main = findMainAccount())
            main->loadSubAccounts(login);
    }
    co_return SubAccountCreateResult{outcome, answer.code};
}

void AccountCreateController::onInit()
{
    m_work.start(fetchVolumeLeft());
}
