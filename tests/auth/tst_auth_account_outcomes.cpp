// What the activation and the sub-account creation make of the account service's answers, read
// from their view models with no page, against the fake account service.

#include "auth_fixture.h"

#include "tests/support/event_barrier.h"
#include <auth/internal/page/account_create_controller.h>
#include <auth/internal/page/account_verification_vmodel.h>
#include <http/internal/http_transport.h>

#include <QTest>

using Role = testsupport::FakeOperator::Role;
using Kind = AuthBasicState::Kind;

// The outcome types are used as table columns, and QTest stores those in QVariant, which needs
// them registered.
Q_DECLARE_METATYPE(ActivationOutcome)
Q_DECLARE_METATYPE(SubAccountCreateOutcome)
Q_DECLARE_METATYPE(CreateCodeOutcome)
Q_DECLARE_METATYPE(SubAccountFormCheck)

namespace {
const QString kMobile = QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile);
const QString kCode = QString::fromLatin1(testsupport::FakeAccountService::kRegisterCode);
const QString kRegister = QStringLiteral("/nas/user/register");
const QString kAddSub = QStringLiteral("/nas/account/addSubAccount");
const QString kSubCode = QStringLiteral("/nas/account/getVerifyCode");
// Scripted on the key request instead of the activation.
constexpr int kKeyRefused = -100;
}  // namespace

// The host connection is made once for the whole run, while the fake services and the sign-in
// state are made anew for every table row. Activation cases start from an account that is not
// signed in, the sub-account cases from a finished sign-in.
class TestAccountOutcomes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void activation_data();
    void activation();
    void activationEndsWithTheViewModel();
    void createCode_data();
    void createCode();
    void create_data();
    void create();
    void formCheck_data();
    void formCheck();
    void capacityLoadEndsWithTheController();

private:
    // Declared before the fixture, so it is destroyed after it: the fixture's destructor still
    // sends a logout through the running module.
    std::unique_ptr<HostConnection> m_conn;
    std::unique_ptr<SignInFixture> m_fx;

    void unactivatedAccount();
    void signIn();
};

void TestAccountOutcomes::initTestCase()
{
    m_conn = std::make_unique<HostConnection>();
}

// QTest calls this before each table row, not just each function, so scripted answers and request
// counts never carry over from one row to the next.
void TestAccountOutcomes::init()
{
    m_fx = std::make_unique<SignInFixture>();
}

// Destroying the fixture does the real work: it logs out, expects no request to be left running
// and stops the fake servers before the next row builds its own.
void TestAccountOutcomes::cleanup()
{
    m_fx.reset();
}

// Prepares the demo account as not yet activated, which is status 1 in the fake service; a
// successful activation moves it to 3. No sign-in runs here, so the login data it would have
// supplied is filled in by hand.
void TestAccountOutcomes::unactivatedAccount()
{
    auto account = *m_fx->accounts.account(kMobile);
    account.status = 1;
    m_fx->accounts.putAccount(account);
    // An empty mobile clears what an earlier case remembered, so this phone knows no previous
    // user.
    SignInFixture::rememberMobile(QString());
    AuthInfo info;
    info.mobile = kMobile;
    info.areaNo = QStringLiteral("110000");
    // Points the account requests at the fake control server, where the cases script the answers
    // and count the requests.
    info.driveUrl = m_fx->op.baseUrl(Role::Control);
    AuthRepository::instance().setAuthInfo(info);
}

// Signs in the way the host does, by pushing an auth event with mobile and password. The mobile is
// remembered beforehand so that this does not count as a first login.
void TestAccountOutcomes::signIn()
{
    SignInFixture::rememberMobile(kMobile);
    m_conn->pushAuth(
        SignInFixture::pwdAuth(kMobile, QString::fromLatin1(testsupport::FakeAccountService::kDemoPassword)));
    QVERIFY(m_fx->waitForState(Kind::Logined));
    // The signed-in state alone is not enough for the cases that follow: they also need the main
    // account to be there and to carry this mobile.
    QTRY_VERIFY(findMainAccount() && findMainAccount()->current().mobile == kMobile);
}

// The first five rows are stopped by the model's own checks, so nothing is sent and there is no
// code. The others reach the server, and the code shows which answer led to the outcome.
void TestAccountOutcomes::activation_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("answer");  // scripted on the activation; 0: the service's own answer
    QTest::addColumn<ActivationOutcome>("outcome");
    QTest::addColumn<int>("sentCode");  // -1: nothing sent
    const QString pw = QStringLiteral("New#Pass2024");
    using O = ActivationOutcome;
    QTest::newRow("no code") << "" << pw << 0 << O::Incomplete << -1;
    QTest::newRow("no password") << kCode << "" << 0 << O::Incomplete << -1;
    // Codes of five and of seven digits lie on either side of the accepted length, so a check that
    // only sets a minimum or a maximum would let one of them through.
    QTest::newRow("code of 5") << "24681" << pw << 0 << O::CodeInvalid << -1;
    QTest::newRow("code of 7") << "2468100" << pw << 0 << O::CodeInvalid << -1;
    QTest::newRow("password of 7") << kCode << "New#Pas" << 0 << O::PasswordInvalid << -1;
    QTest::newRow("activated") << kCode << pw << 0 << O::Activated << 200;
    // Same outcome as a code of the wrong length, but here the server refused it: the result
    // carries 930, whereas the local check leaves the code empty.
    QTest::newRow("930") << kCode << pw << 930 << O::CodeInvalid << 930;
    QTest::newRow("931") << kCode << pw << 931 << O::PasswordInvalid << 931;
    QTest::newRow("906") << kCode << pw << 906 << O::TooFrequent << 906;
    QTest::newRow("1011") << kCode << pw << 1011 << O::CodeExpired << 1011;
    QTest::newRow("920") << kCode << pw << 920 << O::AlreadyActivated << 920;
    QTest::newRow("1012") << kCode << pw << 1012 << O::CodeIncorrect << 1012;
    // Unlike the code request and the sub-account creation below, where 206 counts as success, an
    // activation accepts no such answer.
    QTest::newRow("206 is no activation") << kCode << pw << 206 << O::Failed << 206;
    QTest::newRow("500") << kCode << pw << 500 << O::Failed << 500;
    // The key is asked for before the activation. Its refusal ends the attempt with the 500
    // scripted for the key request; the constant itself is only a mark for this row and is never
    // sent.
    QTest::newRow("key refused") << kCode << pw << kKeyRefused << O::Failed << 500;
}

void TestAccountOutcomes::activation()
{
    QFETCH(QString, code);
    QFETCH(QString, password);
    QFETCH(int, answer);
    QFETCH(ActivationOutcome, outcome);
    QFETCH(int, sentCode);
    unactivatedAccount();
    // The answer has to be scripted before the model runs. With 0 nothing is scripted, and the
    // fake service decides by its own account table.
    if (answer == kKeyRefused)
        m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/user/key"), 500);
    else if (answer != 0)
        m_fx->op.scriptEnvelope(Role::Control, kRegister, answer);
    // The code the activation checks was sent to this phone.
    QVERIFY(awaitTask(AuthManager::fetchVerificationCode(nastest::currentLogin(), kMobile)));

    AccountVerificationVModel model(nastest::currentLogin(), kMobile);
    const ActivationResult result = awaitTask(model.activate(code, password));
    QCOMPARE(result.outcome, outcome);
    // A missing code is mapped to -1, the table's sign for nothing sent.
    QCOMPARE(result.code.value_or(-1), sentCode);
    // The row with the refused key has a code, yet its activation request must never go out. A
    // code alone therefore does not prove that the register path was reached.
    const bool reachedRegister = sentCode >= 0 && answer != kKeyRefused;
    QCOMPARE(m_fx->op.control().requestCount(kRegister), reachedRegister ? 1 : 0);
    // Scripted answers leave the account table alone, so the status turns to 3 only where the
    // service handled the activation itself.
    QCOMPARE(m_fx->accounts.account(kMobile)->status, outcome == ActivationOutcome::Activated ? 3 : 1);
}

// Destroys the view model while its request is still waiting for an answer. The task must then
// finish as cancelled instead of hanging or touching the destroyed model.
void TestAccountOutcomes::activationEndsWithTheViewModel()
{
    unactivatedAccount();
    QVERIFY(awaitTask(AuthManager::fetchVerificationCode(nastest::currentLogin(), kMobile)));
    // The gate keeps the server's answer back, so the request is certain to be open when the model
    // goes. It is shared with the server and later tells whether the client gave up.
    auto gate = std::make_shared<testsupport::AnswerGate>();
    m_fx->op.control().holdAnswers(kRegister, gate);
    auto model = std::make_unique<AccountVerificationVModel>(nastest::currentLogin(), kMobile);
    // Declared outside the model, because the continuation fills it in after the model is gone.
    std::optional<ActivationResult> result;
    auto running =
        model->activate(kCode, QStringLiteral("New#Pass2024")).then([&result](ActivationResult r) { result = r; });
    // Without this wait the model could be destroyed before the request has reached the server,
    // and the gate would have nothing to see abandoned.
    QVERIFY(m_fx->op.control().waitForRequests(1, kRegister));

    model.reset();
    // The server sees the client give up; the activation ends as cancelled, not as an answer.
    QTRY_VERIFY(gate->wasAbandoned());
    QTRY_VERIFY(result);
    // A cancelled request reports -4, which keeps it distinct from the server's own codes such as
    // 200 or 930.
    QCOMPARE(result->code, std::optional<int>(-4));
    QCOMPARE(result->outcome, ActivationOutcome::Failed);
    QTRY_VERIFY(HttpTransport::liveRequests().isEmpty());
}

// The last two rows differ from a usable mobile in one point each, the length or the first digit,
// and must be stopped before any request is made.
void TestAccountOutcomes::createCode_data()
{
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<int>("answer");  // scripted; 0: the service's own answer
    QTest::addColumn<CreateCodeOutcome>("outcome");
    QTest::newRow("sent") << "13900000009" << 0 << CreateCodeOutcome::Sent;
    QTest::newRow("206 counts as sent") << "13900000009" << 206 << CreateCodeOutcome::Sent;
    QTest::newRow("refused") << "13900000009" << 500 << CreateCodeOutcome::Refused;
    QTest::newRow("mobile of 10 digits") << "1390000000" << 0 << CreateCodeOutcome::NotAsked;
    QTest::newRow("mobile starts with 2") << "23900000009" << 0 << CreateCodeOutcome::NotAsked;
}

// Compares the outcome with the number of requests: a refused code still costs one request, while
// a mobile that fails the local check costs none.
void TestAccountOutcomes::createCode()
{
    QFETCH(QString, mobile);
    QFETCH(int, answer);
    QFETCH(CreateCodeOutcome, outcome);
    signIn();
    if (answer != 0)
        m_fx->op.scriptEnvelope(Role::Control, kSubCode, answer);
    AccountCreateController controller(nastest::currentLogin());
    controller.updateMobile(mobile);
    QCOMPARE(awaitTask(controller.requestCreateCode()), outcome);
    QCOMPARE(m_fx->op.control().requestCount(kSubCode), outcome == CreateCodeOutcome::NotAsked ? 0 : 1);
    // Only a sent code starts the countdown.
    QCOMPARE(controller.isCounting(), outcome == CreateCodeOutcome::Sent);
}

// The code column is compared exactly, so a row shows both how an answer is classed and that its
// number is passed on unchanged.
void TestAccountOutcomes::create_data()
{
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<int>("answer");  // scripted; 0: the service's own answer
    QTest::addColumn<bool>("askCode");
    QTest::addColumn<SubAccountCreateOutcome>("outcome");
    QTest::addColumn<int>("code");
    using O = SubAccountCreateOutcome;
    const QString m = QStringLiteral("13900000009");
    QTest::newRow("created") << m << 0 << true << O::Created << 200;
    QTest::newRow("206 counts as created") << m << 206 << true << O::Created << 206;
    // Nothing is scripted here: the service itself answers 930 because no code was requested for
    // this mobile. For a creation that is a plain failure, although the activation reads 930 as an
    // invalid code.
    QTest::newRow("no code asked: 930 has no text of its own") << m << 0 << false << O::Failed << 930;
    // The signed-in account already has this mobile, so the service answers 920 by itself. A later
    // row scripts the same number for an unused mobile and expects the same outcome.
    QTest::newRow("an existing account's mobile") << kMobile << 0 << true << O::MobileTaken << 920;
    QTest::newRow("903") << m << 903 << true << O::CodeNotRequested << 903;
    QTest::newRow("1012") << m << 1012 << true << O::CodeIncorrect << 1012;
    QTest::newRow("931") << m << 931 << true << O::PasswordRefused << 931;
    QTest::newRow("920") << m << 920 << true << O::MobileTaken << 920;
    QTest::newRow("999") << m << 999 << true << O::UnsafeName << 999;
    QTest::newRow("500") << m << 500 << true << O::Failed << 500;
}

// Follows one creation from the code request to the log. Beyond the returned outcome it checks the
// service's account table, the reload of the sub-account list and the masking of the code in the
// logged request.
void TestAccountOutcomes::create()
{
    QFETCH(QString, mobile);
    QFETCH(int, answer);
    QFETCH(bool, askCode);
    QFETCH(SubAccountCreateOutcome, outcome);
    QFETCH(int, code);
    signIn();
    const testsupport::LogLines logged;
    // Only the creation path is scripted, so the code request before it still gets the service's
    // own answer.
    if (answer != 0)
        m_fx->op.scriptEnvelope(Role::Control, kAddSub, answer);
    AccountCreateController controller(nastest::currentLogin());
    controller.updateMobile(mobile);
    if (askCode)
        QCOMPARE(awaitTask(controller.requestCreateCode()), CreateCodeOutcome::Sent);
    // Signing in may already have loaded the list, so the count before the creation is the base
    // and not zero.
    const int listLoads = m_fx->op.control().requestCount(QStringLiteral("/nas/account/getSubAccount"));
    // The form goes straight to the registration without passing checkForm, so the outcome depends
    // on the server's answer alone.
    SubAccountForm form{mobile, 20, QStringLiteral("Sub#Pass2024"), QStringLiteral("小明"), kCode};
    const SubAccountCreateResult result = awaitTask(controller.registerSubAccount(form));
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.code, code);
    const bool created = outcome == SubAccountCreateOutcome::Created;
    // The demo mobile exists in any case and would prove nothing. A scripted 206 counts as created
    // for the client, but the service adds no account, so the account is expected only with the
    // service's own answer.
    if (mobile != kMobile)
        QCOMPARE(m_fx->accounts.account(mobile).has_value(), created && answer == 0);
    // A creation reloads the main account's list of sub-accounts; a refusal does not.
    if (created)
        QTRY_VERIFY(m_fx->op.control().requestCount(QStringLiteral("/nas/account/getSubAccount")) > listLoads);
    // Absence can only be checked once things are quiet: after a round trip to the server and with
    // no request open, a reload set off by a refusal would already have been counted.
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QTRY_VERIFY(HttpTransport::liveRequests().isEmpty());
    if (!created)
        QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/getSubAccount")), listLoads);
    // The text-message code is masked where it would stand: the creation request's own "code"
    // field (a clock's digits elsewhere in the log may spell any code).
    const QStringList bodies = logged.requestBodies(kAddSub);
    // One logged body is required before first() is used, and it also shows that the creation was
    // sent only once.
    QCOMPARE(bodies.size(), 1);
    QVERIFY2(bodies.first().contains(QStringLiteral("\"code\":\"***\"")), qPrintable(bodies.first()));
    QVERIFY2(!bodies.first().contains(kCode), qPrintable(bodies.first()));
}

// Every row has at most one faulty field, so the expected check does not depend on the order in
// which the fields are looked at. Codes of four and of six digits both appear in accepted rows,
// while five digits are refused.
void TestAccountOutcomes::formCheck_data()
{
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QStringList>("fields");  // code, capacity, password; "-": left empty
    QTest::addColumn<int>("volumeLeft");      // -1: the capacity request fails
    QTest::addColumn<SubAccountFormCheck>("check");
    using C = SubAccountFormCheck;
    const QString m = QStringLiteral("13900000009");
    QTest::newRow("no mobile") << "" << QStringList{"1234", "1", "abcd1234"} << 100 << C::MobileMissing;
    QTest::newRow("mobile of 12") << "139000000090" << QStringList{"1234", "1", "abcd1234"} << 100 << C::MobileInvalid;
    QTest::newRow("no code") << m << QStringList{"-", "1", "abcd1234"} << 100 << C::CodeMissing;
    QTest::newRow("code of 5") << m << QStringList{"12345", "1", "abcd1234"} << 100 << C::CodeInvalid;
    QTest::newRow("no capacity") << m << QStringList{"1234", "-", "abcd1234"} << 100 << C::CapacityMissing;
    // With 100 left, 101 is refused, and the next row takes exactly 100: the limit itself is still
    // allowed.
    QTest::newRow("one over left") << m << QStringList{"1234", "101", "abcd1234"} << 100 << C::CapacityOverLeft;
    QTest::newRow("all that is left") << m << QStringList{"123456", "100", "abcd1234"} << 100 << C::Ready;
    // Unknown capacity left takes any figure, but none past the int range.
    QTest::newRow("left unknown, 2^31") << m << QStringList{"1234", "2147483648", "abcd1234"} << -1
                                        << C::CapacityOverLeft;
    // 2147483647 is the largest 32-bit int. With the capacity left unknown it is accepted, while
    // one more is refused although there is no known limit to exceed.
    QTest::newRow("left unknown, 2^31 - 1") << m << QStringList{"1234", "2147483647", "abcd1234"} << -1 << C::Ready;
    QTest::newRow("no password") << m << QStringList{"1234", "1", "-"} << 100 << C::PasswordMissing;
    QTest::newRow("7 characters") << m << QStringList{"1234", "1", "abcdefg"} << 100 << C::PasswordTooShort;
    // Long enough at eight characters, so this row reaches the check of the characters. The one
    // before it, with seven, is reported as too short instead.
    QTest::newRow("8 with a symbol refused") << m << QStringList{"1234", "1", "abcdefg;"} << 100 << C::PasswordInvalid;
    // Unicode counts é as a letter, so a check built on general letter classes would accept this
    // password. It must be refused.
    QTest::newRow("8 with a non-ASCII letter")
        << m << QStringList{"1234", "1", "abcdefgé"} << 100 << C::PasswordInvalid;
}

void TestAccountOutcomes::formCheck()
{
    QFETCH(QString, mobile);
    QFETCH(QStringList, fields);
    QFETCH(int, volumeLeft);
    QFETCH(SubAccountFormCheck, check);
    signIn();
    // A failed capacity request has to leave the controller at -1, meaning unknown. That is why
    // the table can use -1 both to script the failure and as the expected value.
    if (volumeLeft < 0)
        m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/account/getResidueCapacity"), 500);
    else
        m_fx->accounts.residueCapacity = volumeLeft;
    AccountCreateController controller(nastest::currentLogin());
    // The load must be finished before the form is checked, because the entered capacity is
    // compared with the figure it brings.
    awaitVoid(controller.fetchVolumeLeft());
    QCOMPARE(controller.volumeLeft(), volumeLeft);
    controller.updateMobile(mobile);
    // Turns the table's "-" into an absent value, since a field left empty reaches the form check
    // as no value and not as an empty string.
    const auto field = [&fields](int i) {
        return fields[i] == QStringLiteral("-") ? std::nullopt : std::optional(fields[i]);
    };
    const SubAccountFormInput input{field(0), QStringLiteral("小明"), field(1), field(2)};
    // The mobile is not part of the input: the check uses the one given to the controller before.
    const SubAccountFormOutcome outcome = controller.checkForm(input);
    QCOMPARE(outcome.check, check);
    // A form is handed out only when everything passed, so a caller cannot send one that still has
    // a fault.
    QCOMPARE(outcome.form.has_value(), check == SubAccountFormCheck::Ready);
    if (outcome.form) {
        QCOMPARE(outcome.form->mobile, mobile);
        QCOMPARE(outcome.form->code, fields[0]);
        // The capacity was entered as text and is a number in the form. Turning it back and
        // comparing the texts shows that no digit was lost, even at 2147483647.
        QCOMPARE(QString::number(outcome.form->preCapacity), fields[1]);
        QCOMPARE(outcome.form->password, fields[2]);
        QCOMPARE(outcome.form->remark, input.remark);
    }
}

// The counterpart for the sub-account controller: it is destroyed while the capacity it asks for
// at start is still held back by the server.
void TestAccountOutcomes::capacityLoadEndsWithTheController()
{
    signIn();
    const QString path = QStringLiteral("/nas/account/getResidueCapacity");
    auto gate = std::make_shared<testsupport::AnswerGate>();
    m_fx->op.control().holdAnswers(path, gate);
    auto controller = std::make_unique<AccountCreateController>(nastest::currentLogin());
    // Attached before the load starts, so no notification can be missed. The spy keeps its count
    // after the controller is gone.
    QSignalSpy changed(controller.get(), &AccountCreateController::changed);
    controller->onInit();
    // Makes sure that the load is really under way; otherwise its cancellation would not be
    // tested.
    QVERIFY(m_fx->op.control().waitForRequests(1, path));

    controller.reset();
    // The server sees the client give up: the load ends with the controller, not with its answer.
    QTRY_VERIFY(gate->wasAbandoned());
    QTRY_VERIFY(HttpTransport::liveRequests().isEmpty());
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    // Checked last, after the round trip, so that a late notification would have had its chance.
    // Neither the start of the load nor its cancellation may report a change.
    QCOMPARE(changed.size(), 0);
}

QTEST_MAIN(TestAccountOutcomes)
#include "tst_auth_account_outcomes.moc"
