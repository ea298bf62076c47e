// The account pages of a signed-in main account (and of a sub-account), in a phone-sized offscreen
// window with a navigator, driven by typing and clicks against the fake account service.

#include "auth_fixture.h"

#include "../widgets/widget_fixture.h"

#include <widget/appbar/common_text_app_bar.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/window_mx.h>
#include <auth/page/account_avatar_modify_widget.h>
#include <auth/internal/page/account_create_controller.h>
#include <auth/page/account_manage_widget.h>
#include <auth/page/sub_account_list_widget.h>
#include <auth/internal/page/sub_account_volume_modify_page.h>
#include <auth/page/sub_account_create_widget.h>
#include <auth/internal/page/user_name_modify_widget.h>
#include <auth/page/web_page_opener.h>
#include <core/config/config.h>
#include <widget/dialog/dialog_route.h>
#include "tests/support/event_barrier.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using Role = testsupport::FakeOperator::Role;
using Kind = AuthBasicState::Kind;

namespace {
// These two come from the fake service's own constants, so sign-in, the masterMobile links of
// sub-accounts and the lookups in the closing checks all refer to the same stored record.
const QString kMobile = QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile);
const QString kPassword = QString::fromLatin1(testsupport::FakeAccountService::kDemoPassword);
// CommonToast keeps its last message, so tests show this text before an action. If it is still the
// last message afterwards, the action toasted nothing, and a leftover toast from an earlier step
// cannot satisfy a comparison.
const QString kSentinel = QStringLiteral("<no toast>");

// Clicks the centre of a widget once it is visible. A failed check in here returns from this
// helper alone, and the calling test carries on with its next statement although it is already
// marked as failed.
void click(QWidget *widget)
{
    QVERIFY(widget);
    // A widget added to a shown layout becomes visible on the next event-loop turn.
    QTRY_VERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// QColor::name() gives lower-case hex, so it is raised to match literals such as "#109DFF". It
// reads the palette, which suits the labels. The code button is coloured through its style sheet
// and is checked there instead.
QString paletteColor(QWidget *w)
{
    return w->palette().color(QPalette::WindowText).name().toUpper();
}
}  // namespace

// Each test runs between init() and cleanup() with its own service fixture, window and navigator,
// while the host connection serves the whole run. Tests push a page, type and click, then compare
// three places: the last toast, the request counts of the control server, and the account records
// the fake service holds. Waiting checks are used wherever an answer has to travel first.
class TestAccountPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void errorToastChoosesText_data();
    void errorToastChoosesText();
    void appBarSlots();
    void nameInputRules();
    void renameOwnAccount();
    void renamePageKeepsToItsUser();
    void renameRefused_data();
    void renameRefused();
    void createChecks_data();
    void createChecks();
    void createAnswers_data();
    void createAnswers();
    void createCodeCountdown();
    void closingCreatePageEndsItsLoad();
    void listStates();
    void listLimitOfFive();
    void manageSubAccountAndDelete();
    void subAccountCannotDeleteItself();
    void logoutForgetsSubAccountsAndCapacity();
    void quotaRules_data();
    void quotaRules();
    void capacityPurchaseRereadsTheVolume();

private:
    // Made once in initTestCase() and kept across tests. Sign-ins go through its pushAuth(), and
    // logouts are pushed to its host.
    std::unique_ptr<HostConnection> m_conn;
    // Declared before the window, so default destruction also removes the window first, the same
    // order cleanup() uses.
    std::unique_ptr<SignInFixture> m_fx;
    std::unique_ptr<WindowFixture> m_window;
    // cleanup() resets the window but not this pointer, so it may be used only between init() and
    // the end of a test.
    kit::Navigator *m_nav = nullptr;

    void signIn(std::function<void(testsupport::FakeAccount &)> edit = {});
    // A sub-account of the demo account, listed by the main controller; its controller's tag.
    QString addSubAccount(const QString &mobile, const QString &note = {});
    template <typename Page>
    Page *push(Page *page, const QString &name = QStringLiteral("/page"));
};

void TestAccountPages::initTestCase()
{
    // Set before the first page is built, so anything formatted through the default locale comes
    // out the same on every machine.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    m_conn = std::make_unique<HostConnection>();
}

void TestAccountPages::init()
{
    // The order matters: the fixture comes first, then the window, then the navigator, which takes
    // its size from that window.
    m_fx = std::make_unique<SignInFixture>();
    m_window = std::make_unique<WindowFixture>();
    m_nav = new kit::Navigator(m_window->window.get());
    m_nav->setGeometry(m_window->window->rect());
    // The two named account routes build their page when they are opened, so each takes the login
    // that is current at that moment. Pages that need other arguments are pushed directly by the
    // tests.
    m_nav->setRoutes(
        {kit::GetPage{QStringLiteral("/"), [](const kit::Route &) { return new QWidget(); }, {}, {}},
         kit::GetPage{QStringLiteral("/account/subList"),
                      [](const kit::Route &) { return new SubAccountListWidget(nastest::currentLogin()); },
                      {},
                      {}},
         kit::GetPage{QStringLiteral("/account/create"),
                      [](const kit::Route &) { return new SubAccountCreateWidget(nastest::currentLogin()); },
                      {},
                      {}}});
    // The empty root page makes the depth 1 before a test starts. A page pushed by a test stands
    // at depth 2, and one that closes itself brings the depth back to 1, which the rename and
    // create tests check.
    m_nav->pushNamed(QStringLiteral("/"));
    m_nav->show();
    // Code that navigates through the global key must reach this test's navigator. The attachment
    // is renewed for each test because the navigator is new each time.
    Global::navigatorKey().attach(m_nav);
}

void TestAccountPages::cleanup()
{
    // The loading overlay is reached through static functions and does not belong to the fixture,
    // so it is dismissed by hand before the next test looks at isShow().
    CustomLoading::dismiss();
    // Request state is cleared while the fixture still exists. The check covers a run in which no
    // main account controller is registered.
    if (auto *main = findMainAccount())
        main->resetRequests();
    // The window and its pages go before the fixture, since the pages talk to the services the
    // fixture provides.
    m_window.reset();
    m_fx.reset();
}

// Signs in the demo account. The edit works on a copy that is stored back before the credentials
// are pushed, so the login already meets the changed fields, such as oldFamily or features. The
// demo account must exist in the service, because the lookup is dereferenced without a check.
void TestAccountPages::signIn(std::function<void(testsupport::FakeAccount &)> edit)
{
    auto account = *m_fx->accounts.account(kMobile);
    if (edit)
        edit(account);
    m_fx->accounts.putAccount(account);
    SignInFixture::rememberMobile(account.mobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(account.mobile, account.password));
    QVERIFY(m_fx->waitForState(Kind::Logined));
    // The Logined state alone is not enough for the tests. They read the main account controller,
    // so this also waits until it carries the mobile that has just signed in.
    QTRY_VERIFY(findMainAccount() && findMainAccount()->current().mobile == account.mobile);
}

// Writes the sub-account straight into the fake service, has the main controller reload its list
// and looks the new row up by mobile. It needs a finished signIn(). An empty result means the row
// was not listed or has no tag. The name is built from the last four digits, so 13900000001
// becomes "子0001".
QString TestAccountPages::addSubAccount(const QString &mobile, const QString &note)
{
    testsupport::FakeAccount sub;
    sub.mobile = mobile;
    sub.password = QStringLiteral("Sub#Pass2024");
    sub.masterMobile = kMobile;
    sub.userName = QStringLiteral("子") + mobile.right(4);
    sub.userNote = note;
    m_fx->accounts.putAccount(sub);
    // A load a page started may still run; this one must see the new row.
    (void)QTest::qWaitFor([] { return !findMainAccount()->requestStatus().isRequestNow(); }, 20000);
    awaitVoid(findMainAccount()->fetchSubAccounts(nastest::currentLogin()));
    for (const auto &c : findMainAccount()->requestStatus().controllers) {
        if (c && c->current().mobile == mobile)
            return c->current().uniqueTag().value_or(QString());
    }
    return {};
}

// Shows a page on the navigator and returns it with its own type, so tests can reach its signals
// and controller. On return the queued show events have run, but requests they started may still
// be under way, so loaded values have to be waited for.
template <typename Page>
Page *TestAccountPages::push(Page *page, const QString &name)
{
    m_nav->push(page, name);
    // The page starts its loads from events queued by being shown.
    testsupport::settleEvents();
    return page;
}

// Codes -5 and -6 pick their text before the other arguments count: the -5 row passes both a
// fallback and a message, and neither appears. For code 500 a usable message wins, an empty one or
// "unknown" in any letter case gives way to the fallback, and with neither the sentinel stays.
void TestAccountPages::errorToastChoosesText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("timeout ignores the rest") << -5 << "fb"
                                              << "msg"
                                              << "哎呀卡了，重试一下吧";
    QTest::newRow("offline") << -6 << "fb"
                             << ""
                             << "网络连接失败";
    QTest::newRow("message") << 500 << "fb"
                             << "服务器忙"
                             << "服务器忙";
    QTest::newRow("unknown in any case") << 500 << "fb"
                                         << "UnKnown"
                                         << "fb";
    QTest::newRow("empty message") << 500 << "fb"
                                   << ""
                                   << "fb";
    QTest::newRow("nothing") << 500 << ""
                             << "" << kSentinel;
}

void TestAccountPages::errorToastChoosesText()
{
    QFETCH(int, code);
    QFETCH(QString, fallback);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    CommonToast::show(kSentinel);
    // The table cannot hold an absent value, so an empty fallback column is turned into nullopt.
    // This keeps the "nothing" row about a missing fallback, not an empty one.
    WindowMx::errorToast(code, fallback.isEmpty() ? std::nullopt : std::optional(fallback), message);
    QCOMPARE(CommonToast::lastMessage(), shown);
}

void TestAccountPages::appBarSlots()
{
    CommonTextAppBarOptions none;
    none.showBackArrow = false;  // without a back text the arrow stays
    auto *bar = push(buildCommonTextAppBar(QStringLiteral("标题"), none));
    QVERIFY(findNamed<QLabel>(bar, "appBarBackArrow"));
    QVERIFY(!findNamed<QWidget>(bar, "appBarDivider"));
    QVERIFY(!findNamed<QWidget>(bar, "appBarAction"));
    // The empty action slot is as wide as the leading one, so the title is centred.
    QCOMPARE(findNamed<QWidget>(bar, "appBarActions")->width(), findNamed<QWidget>(bar, "appBarBack")->width());
    // Integer halving and QRect::center() both drop half pixels, so a centred title may be off by
    // one.
    QVERIFY(qAbs(findNamed<QWidget>(bar, "appBarTitle")->geometry().center().x() - bar->width() / 2) <= 1);

    // The arrow setting is left at its default here, and the arrow wins over the back text. Later
    // the same options are reused with just showBackArrow turned off, which brings the text in
    // place of the arrow.
    CommonTextAppBarOptions withText;
    withText.backText = TextBuildStyle{QStringLiteral("取消"), std::nullopt, {}, Qt::AlignLeft};
    withText.bottomDividerH = 0.5;
    auto *arrowBar = push(buildCommonTextAppBar(QStringLiteral("标题"), withText), QStringLiteral("/second"));
    QVERIFY(findNamed<QLabel>(arrowBar, "appBarBackArrow"));
    QVERIFY(!findNamed<QLabel>(arrowBar, "appBarBackText"));
    // Widget heights are whole pixels, so a divider asked for at 0.5 must still take up 1 and not
    // vanish.
    QCOMPARE(findNamed<QWidget>(arrowBar, "appBarDivider")->height(), 1);

    withText.showBackArrow = false;
    auto *textBar = push(buildCommonTextAppBar(QStringLiteral("标题"), withText), QStringLiteral("/third"));
    auto *back = findNamed<QLabel>(textBar, "appBarBackText");
    QCOMPARE(back->text(), QStringLiteral("取消"));
    // A text without its own action goes back.
    QCOMPARE(m_nav->depth(), 4);
    click(back);
    QCOMPARE(m_nav->depth(), 3);
}

void TestAccountPages::nameInputRules()
{
    signIn();
    auto *page = push(new UserNameModifyWidget(QStringLiteral("用户名修改"), true, nastest::currentLogin()));
    auto *field = findNamed<QLineEdit>(page, "nameField");
    auto *action = findNamed<QLabel>(page, "appBarAction");
    auto *clear = findNamed<QToolButton>(page, "nameClear");
    // The field starts with the signed-in user's present name, which is why the clear button is
    // usable straight away.
    QCOMPARE(field->text(), QStringLiteral("演示用户"));
    QCOMPARE(field->placeholderText(), QStringLiteral("请输入用户名"));
    click(clear);
    QVERIFY(field->text().isEmpty());
    QCOMPARE(paletteColor(action), QStringLiteral("#999999"));
    QVERIFY(!clear->isVisible());
    // An empty field saves nothing.
    click(action);
    // Return is a second way to save besides the label, so both are tried on the empty field.
    QTest::keyClick(field, Qt::Key_Return);
    // A count of zero taken right after the click would also pass while a request was still on its
    // way. The round trip to the control server gives a stray one time to be counted first.
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/editUserInfo")), 0);

    QTest::keyClicks(field, QStringLiteral("a"));
    QCOMPARE(paletteColor(action), QStringLiteral("#109DFF"));
    QVERIFY(clear->isVisible());
    // The text already holds "a". The typed " b c " adds "b" and "c" while its three spaces are
    // dropped, leaving "abc".
    QTest::keyClicks(field, QStringLiteral(" b c "));
    QCOMPARE(field->text(), QStringLiteral("abc"));
    // A paste loses its spaces too.
    QGuiApplication::clipboard()->setText(QStringLiteral("d e f"));
    // The cursor stands at the end, so the cleaned clipboard text "def" is appended to "abc".
    field->paste();
    QCOMPARE(field->text(), QStringLiteral("abcdef"));
    // A family emoji of several code points counts as one character.
    field->clear();
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    field->insert(family);
    // The emoji is three pictures joined by two joiners, 8 UTF-16 units in all. With 19 digits the
    // text is 27 units long but 20 visible characters, which is the limit. A plain length check on
    // the string would refuse it.
    QTest::keyClicks(field, QStringLiteral("1234567890123456789"));
    QCOMPARE(field->text(), family + QStringLiteral("1234567890123456789"));
    QTest::keyClicks(field, QStringLiteral("X"));  // a 21st character
    QCOMPARE(field->text(), family + QStringLiteral("1234567890123456789"));
    m_window->screenshot(QStringLiteral("user_name_page"));
}

void TestAccountPages::renameOwnAccount()
{
    signIn();
    auto *page = push(new UserNameModifyWidget(QStringLiteral("用户名修改"), true, nastest::currentLogin()));
    auto *field = findNamed<QLineEdit>(page, "nameField");
    field->clear();
    field->insert(QStringLiteral("新名字"));
    // A successful save closes the page, which may delete it. The raw pointers to the page and its
    // field must not be used after the click, so the guarded pointer does the checking.
    QPointer<QWidget> alive(page);
    click(findNamed<QLabel>(page, "appBarAction"));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("用户名修改成功"));
    // The page may be deleted or merely hidden by the time this is polled, and either one counts
    // as closed.
    QTRY_VERIFY(!alive || !alive->isVisible());
    QCOMPARE(m_nav->depth(), 1);
    QVERIFY(!CustomLoading::isShow());
    // The controller shows what the signed-in client now displays, and the service record below
    // shows that the change really arrived there.
    QCOMPARE(findMainAccount()->nameValue(), QStringLiteral("新名字"));
    QCOMPARE(m_fx->accounts.account(kMobile)->userName, QStringLiteral("新名字"));
}

void TestAccountPages::renamePageKeepsToItsUser()
{
    const QString otherMobile = QStringLiteral("13900000009");
    testsupport::FakeAccount other;
    other.mobile = otherMobile;
    other.password = QStringLiteral("Other#Pass99");
    other.userName = QStringLiteral("另一位");
    m_fx->accounts.putAccount(other);
    signIn();
    // The page is made for the demo user; it outlives their session in a window of its own.
    QWidget holder;
    // The page is a child of the holder and is not pushed on the navigator, so what the logout
    // does to the navigator's pages leaves it alone. The missing tag means it edits the user's own
    // name, not a sub-account's note.
    auto *page =
        new UserNameModifyWidget(QStringLiteral("用户名修改"), true, nastest::currentLogin(), std::nullopt, &holder);
    holder.resize(m_window->window->size());
    holder.show();
    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    // The logout has to be seen before the next sign-in is pushed. Otherwise the later wait for
    // Logined could be met by the first session, which is in that same state.
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    SignInFixture::rememberMobile(otherMobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(otherMobile, other.password));
    QVERIFY(m_fx->waitForState(Kind::Logined));

    auto *field = findNamed<QLineEdit>(page, "nameField");
    field->clear();
    field->insert(QStringLiteral("新名字"));
    click(findNamed<QLabel>(page, "appBarAction"));
    // There is no success toast to wait for here, so the end of the attempt is taken from the
    // loading overlay being gone.
    QTRY_VERIFY(!CustomLoading::isShow());
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    // Nothing went out with the next user's token: neither name changed.
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/editUserInfo")), 0);
    // Both records are compared because a save sent with the wrong login would show up as a new
    // name on the second user, not on the first.
    QCOMPARE(m_fx->accounts.account(otherMobile)->userName, QStringLiteral("另一位"));
    QCOMPARE(m_fx->accounts.account(kMobile)->userName, QStringLiteral("演示用户"));
}

// The "own" column selects the request path as well as the fallback text. Code 934 with an empty
// message is silent for the user's own name, but for a sub-account the fallback still appears. A
// message of "unknown" counts as no message.
void TestAccountPages::renameRefused_data()
{
    QTest::addColumn<bool>("own");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("toast");
    QTest::newRow("own 934 empty: nothing") << true << 934 << "" << kSentinel;
    QTest::newRow("own 500") << true << 500 << ""
                             << "用户名修改失败";
    QTest::newRow("sub 934 empty") << false << 934 << ""
                                   << "备注名修改失败";
    QTest::newRow("sub 500 unknown") << false << 500 << "unknown"
                                     << "备注名修改失败";
}

void TestAccountPages::renameRefused()
{
    QFETCH(bool, own);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, toast);
    signIn();
    std::optional<QString> tag;
    // A tag makes the page edit the note of that sub-account through editSubAccount. Without one
    // it edits the user's own name through editUserInfo.
    if (!own) {
        tag = addSubAccount(QStringLiteral("13900000001"), QStringLiteral("老备注"));
        QVERIFY(!tag->isEmpty());
    }
    const QString path =
        own ? QStringLiteral("/nas/account/editUserInfo") : QStringLiteral("/nas/account/editSubAccount");
    m_fx->op.scriptEnvelope(Role::Control, path, code, "null", message);
    auto *page = push(new UserNameModifyWidget(own ? QStringLiteral("用户名修改") : QStringLiteral("备注名"), true,
                                               nastest::currentLogin(), tag));
    auto *field = findNamed<QLineEdit>(page, "nameField");
    if (!own) {
        QCOMPARE(field->text(), QStringLiteral("老备注"));
        QCOMPARE(field->placeholderText(), QStringLiteral("请输入备注名"));
    }
    field->insert(QStringLiteral("改"));
    CommonToast::show(kSentinel);
    // The spy is attached before the key press so that the signal cannot be missed. Its first
    // argument is the code of the answer.
    QSignalSpy done(page, &UserNameModifyWidget::saveFinished);
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(done.wait(20000));
    QCOMPARE(done.first().first().toInt(), code);
    QCOMPARE(CommonToast::lastMessage(), toast);
    // A refused save leaves the page open with the typed text still in it, so the user can try
    // again without retyping.
    QVERIFY(page->isVisible());
    QVERIFY(field->text().endsWith(QStringLiteral("改")));
    QVERIFY(!CustomLoading::isShow());
}

// Types the rows; "-" leaves a row empty.
static void fillCreateRows(QWidget *page, const QStringList &rows)
{
    // The order here gives the row numbers used in the "focus" column and by focusIndex(): 0
    // mobile, 1 code, 2 remark, 3 capacity, 4 password. A row list may be shorter than five
    // entries but not longer.
    const char *names[] = {"mobileField", "codeField", "remarkField", "capacityField", "passwordField"};
    for (int i = 0; i < rows.size(); ++i) {
        auto *field = findNamed<QLineEdit>(page, names[i]);
        field->clear();
        if (rows[i] != QLatin1String("-"))
            field->insert(rows[i]);
    }
}

// Each refused row breaks a single field, so toast and focus can be tied to one check. Codes of 4
// and 6 digits are accepted and 5 is refused. With 100 left, a capacity of 100 passes and 101 does
// not. "abcdefg" fails on length, while "abcdefg;" has 8 characters and fails on its content. A
// focus of -1 marks rows that pass.
void TestAccountPages::createChecks_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("volumeLeft");  // -1: the capacity request fails
    QTest::addColumn<QString>("toast");
    QTest::addColumn<int>("focus");
    const QString m = QStringLiteral("13900000009");
    QTest::newRow("no mobile") << QStringList{"-", "1234", "-", "1", "abcd1234"} << 100 << "手机号未输入" << 0;
    QTest::newRow("mobile starts with 2")
        << QStringList{"23900000009", "1234", "-", "1", "abcd1234"} << 100 << "手机号不合法，请重新输入" << 0;
    QTest::newRow("mobile of 10 digits") << QStringList{"1390000000", "1234", "-", "1", "abcd1234"} << 100
                                         << "手机号不合法，请重新输入" << 0;
    QTest::newRow("no code") << QStringList{m, "-", "-", "1", "abcd1234"} << 100 << "验证码不能为空" << 1;
    QTest::newRow("code of 5") << QStringList{m, "12345", "-", "1", "abcd1234"} << 100 << "验证码不合法，请重新输入"
                               << 1;
    QTest::newRow("no capacity") << QStringList{m, "1234", "-", "-", "abcd1234"} << 100 << "容量配置不能为空" << 3;
    QTest::newRow("capacity over left") << QStringList{m, "1234", "-", "101", "abcd1234"} << 100 << "容量超过剩余可配值"
                                        << 3;
    QTest::newRow("no password") << QStringList{m, "123456", "-", "100", "-"} << 100 << "密码未设置" << 4;
    QTest::newRow("7 letters") << QStringList{m, "123456", "-", "100", "abcdefg"} << 100 << "密码至少需要8个字符" << 4;
    QTest::newRow("semicolon typed but refused")
        << QStringList{m, "123456", "-", "100", "abcdefg;"} << 100 << "密码设置不符合要求" << 4;
    // Passing every check: the request goes out (and is refused for the code nobody sent).
    QTest::newRow("passes, 4+4") << QStringList{m, "1234", "-", "100", "abcd1234"} << 100 << "" << -1;
    // When the remaining capacity could not be loaded there is nothing to compare with, so even
    // 100000 is sent and the decision is left to the service.
    QTest::newRow("left unknown takes any") << QStringList{m, "1234", "-", "100000", "abcd1234"} << -1 << "" << -1;
}

void TestAccountPages::createChecks()
{
    QFETCH(QStringList, rows);
    QFETCH(int, volumeLeft);
    QFETCH(QString, toast);
    QFETCH(int, focus);
    signIn();
    // The answer is prepared before the page is pushed, because showing the page starts the
    // capacity load.
    if (volumeLeft < 0)
        m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/account/getResidueCapacity"), 500);
    else
        m_fx->accounts.residueCapacity = volumeLeft;
    auto *page = push(new SubAccountCreateWidget(nastest::currentLogin()));
    // The limit has to be known before submitting, or the "capacity over left" row would be judged
    // as if it were unknown. In the failing case no value ever arrives, so the request itself is
    // waited for.
    if (volumeLeft >= 0)
        QTRY_COMPARE(page->controller()->volumeLeft(), volumeLeft);
    else
        QTRY_COMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/getResidueCapacity")), 1);
    fillCreateRows(page, rows);
    // The focus starts on row 2, which no refused case expects, so a matching focusIndex() must
    // come from the failed check.
    findNamed<QWidget>(page, "remarkField")->setFocus();
    CommonToast::show(kSentinel);
    QSignalSpy finished(page, &SubAccountCreateWidget::createFinished);
    click(findNamed<QLabel>(page, "appBarAction"));
    if (focus >= 0) {
        QTRY_COMPARE(CommonToast::lastMessage(), toast);
        QTRY_COMPARE(page->focusIndex(), focus);
        QVERIFY(testsupport::roundTrip(m_fx->op.control()));
        QCOMPARE(finished.size(), 0);
        QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/addSubAccount")), 0);
    } else {
        // What matters is that one request left the page. The code of the answer is not compared,
        // since the service refuses it anyway.
        QVERIFY(finished.wait(20000));
        QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/addSubAccount")), 1);
    }
}

// The refused rows carry a non-empty server message, so a page that simply passed it on would
// fail. The expected toast depends on the code alone.
void TestAccountPages::createAnswers_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("toast");
    QTest::newRow("200") << 200 << ""
                         << "创建子账号成功";
    QTest::newRow("903") << 903 << "x"
                         << "请获取验证码";
    QTest::newRow("1012") << 1012 << "x"
                          << "验证码错误";
    QTest::newRow("931") << 931 << "x"
                         << "密码设置不符合要求";
    QTest::newRow("920") << 920 << "x" << QStringLiteral("该手机号已是") + Config::productName() + "主账号或子账号";
    QTest::newRow("999") << 999 << "x"
                         << "名称含有非安全内容，无法保存";
    QTest::newRow("500 never shows the server text") << 500 << "服务器内部"
                                                     << "创建子账号失败";
}

void TestAccountPages::createAnswers()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, toast);
    signIn();
    const QString mobile = QStringLiteral("13900000009");
    // Code 200 is not scripted: the fake service handles that request itself and stores an
    // account, which the checks at the end read back.
    if (code != 200)
        m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/account/addSubAccount"), code, "null", message);
    auto *page = push(new SubAccountCreateWidget(nastest::currentLogin()));
    QPointer<QWidget> alive(page);
    auto *codeField = findNamed<QLineEdit>(page, "codeField");
    QTest::keyClicks(findNamed<QLineEdit>(page, "mobileField"), mobile);
    // The service refuses a verification code that nobody asked for, so the success row needs this
    // real request. The button becomes usable once the mobile number is complete.
    click(findNamed<QPushButton>(page, "codeButton"));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("短信验证码已发送，请注意查收"));
    QTest::keyClicks(codeField, QString::fromLatin1(testsupport::FakeAccountService::kRegisterCode));
    // The space is dropped on entry, so the stored note is "小明".
    findNamed<QLineEdit>(page, "remarkField")->insert(QStringLiteral("小 明"));
    // The "x" is not accepted by the field, which leaves "20" and a stored preCapacity of 20.
    QTest::keyClicks(findNamed<QLineEdit>(page, "capacityField"), QStringLiteral("2x0"));
    QTest::keyClicks(findNamed<QLineEdit>(page, "passwordField"), QStringLiteral("Sub#Pass2024"));
    QSignalSpy finished(page, &SubAccountCreateWidget::createFinished);
    // Return in the password field, the last row, submits the form just as the label in the app
    // bar does.
    QTest::keyClick(findNamed<QLineEdit>(page, "passwordField"), Qt::Key_Return);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toInt(), code);
    QCOMPARE(CommonToast::lastMessage(), toast);
    QVERIFY(!CustomLoading::isShow());
    if (code == 200) {
        const auto created = m_fx->accounts.account(mobile);
        QVERIFY(created);
        QCOMPARE(created->userNote, QStringLiteral("小明"));
        QCOMPARE(created->preCapacity, 20);
        QCOMPARE(created->password, QStringLiteral("Sub#Pass2024"));
        // On success the page closes itself and the main account's list gains the new sub-account
        // without the test reloading it.
        QTRY_COMPARE(m_nav->depth(), 1);
        QTRY_COMPARE(findMainAccount()->requestStatus().controllers.size(), 1);
    } else {
        // On any refusal the page stays open and keeps the code that was typed.
        QVERIFY(alive && alive->isVisible());
        QCOMPARE(codeField->text(), QString::fromLatin1(testsupport::FakeAccountService::kRegisterCode));
    }
}

void TestAccountPages::createCodeCountdown()
{
    signIn();
    // The interval is static and has to be set before the countdown starts. At 5 ms a tick, the 60
    // steps take about 0.3 seconds instead of a minute.
    AccountCreateController::setTickIntervalMs(5);
    auto *page = push(new SubAccountCreateWidget(nastest::currentLogin()));
    auto *button = findNamed<QPushButton>(page, "codeButton");
    auto *mobile = findNamed<QLineEdit>(page, "mobileField");
    QCOMPARE(button->text(), QStringLiteral("获取验证码"));
    QVERIFY(!button->isEnabled());
    QTest::keyClicks(mobile, QStringLiteral("2390000000"));
    QVERIFY(!button->isEnabled());  // 10 digits, and not starting with 1
    mobile->clear();
    // Twelve digits are typed and the field keeps the first eleven, which make a valid number and
    // enable the button.
    QTest::keyClicks(mobile, QStringLiteral("139000000091"));  // the 12th is cut
    QCOMPARE(mobile->text(), QStringLiteral("13900000009"));
    QVERIFY(button->isEnabled());
    QVERIFY(button->styleSheet().contains(QStringLiteral("#109DFF")));
    QStringList seen;
    // The button text is recorded at each change of the controller. At 5 ms a step, polling could
    // miss single values such as the last second.
    connect(page->controller(), &AccountCreateController::changed, this, [&] { seen << button->text(); });
    click(button);
    QTRY_VERIFY(seen.contains(QStringLiteral("重新发送(60S)")));
    QVERIFY(seen.contains(QStringLiteral("重新发送(60S)")));
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("获取验证码"), 20000);
    // The countdown runs from 60 to 1 and then returns straight to the normal label, so a text
    // with 0 must not appear.
    QVERIFY(seen.contains(QStringLiteral("重新发送(1S)")));
    QVERIFY(!seen.contains(QStringLiteral("重新发送(0S)")));
    QVERIFY(button->isEnabled());
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/getVerifyCode")), 1);

    // A refused request is silent and starts nothing.
    m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/account/getVerifyCode"), 500);
    seen.clear();
    CommonToast::show(kSentinel);
    click(button);
    QTRY_COMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/getVerifyCode")), 2);
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QCOMPARE(CommonToast::lastMessage(), kSentinel);
    // A refused request must leave the button ready for another try, so no countdown may be
    // running.
    QVERIFY(!page->controller()->isCounting());

    // Closing the page during a countdown stops it.
    AccountCreateController::setTickIntervalMs(1000);
    click(button);
    QTRY_VERIFY(page->controller()->isCounting());
    m_window->screenshot(QStringLiteral("sub_account_create"));
    // The page may be gone after the pop, so the guarded pointer is taken from it beforehand. It
    // becomes null when the controller is destroyed.
    QPointer<AccountCreateController> controller(page->controller());
    m_nav->maybePop();
    QTRY_VERIFY(!controller);
}

void TestAccountPages::closingCreatePageEndsItsLoad()
{
    signIn();
    const QString path = QStringLiteral("/nas/account/getResidueCapacity");
    auto gate = std::make_shared<testsupport::AnswerGate>();
    // The gate must be in place before the page is pushed, since being shown starts the load. It
    // is never opened in this test, so the request can only end by being given up.
    m_fx->op.control().holdAnswers(path, gate);
    auto *page = push(new SubAccountCreateWidget(nastest::currentLogin()));
    // Closing the page before the request has reached the server would not test a load in
    // progress.
    QVERIFY(m_fx->op.control().waitForRequests(1, path));
    QPointer<AccountCreateController> controller(page->controller());
    m_nav->maybePop();
    QTRY_VERIFY(!controller);
    // The server sees the client give up on the capacity the closed page asked for.
    QTRY_VERIFY(gate->wasAbandoned());
    // The client side must be finished too, with no request still listed as live after its page
    // has gone.
    QTRY_VERIFY(HttpTransport::liveRequests().isEmpty());
}

void TestAccountPages::listStates()
{
    signIn([](testsupport::FakeAccount &a) { a.oldFamily = 1; });
    // A failed first load with a message: that message and a retry.
    m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/account/getSubAccount"), 500, "null",
                            QStringLiteral("列表坏了"));
    // The refusal is scripted before the page opens, so it meets the first load of the list.
    m_nav->pushNamed(QStringLiteral("/account/subList"));
    QTRY_VERIFY(findNamed<QLabel>(m_nav, "emptyText"));
    QCOMPARE(findNamed<QLabel>(m_nav, "emptyText")->text(), QStringLiteral("列表坏了"));
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("列表坏了"));
    QVERIFY(!CustomLoading::isShow());
    // The retry loads again; an empty list shows the empty state.
    CommonToast::show(kSentinel);
    click(findNamed<QWidget>(m_nav, "retryButton"));
    // The retry succeeds without any further setup because the scripted refusal was used up by the
    // first load. The button is looked up afresh on each attempt, as the page content changes with
    // the result.
    QTRY_VERIFY(findNamed<QWidget>(m_nav, "emptyButton"));
    QCOMPARE(findNamed<QLabel>(m_nav, "emptyText")->text(), QStringLiteral("还未创建过子账号"));
    QCOMPARE(CommonToast::lastMessage(), kSentinel);
    m_window->screenshot(QStringLiteral("sub_account_list_empty"));
    // A failed reload keeps the rows and toasts once.
    addSubAccount(QStringLiteral("13900000001"));
    QTRY_COMPARE(m_nav->findChildren<QWidget *>(QStringLiteral("subAccountRow")).size(), 1);
    m_fx->op.scriptEnvelope(Role::Control, QStringLiteral("/nas/account/getSubAccount"), 500);
    CommonToast::show(kSentinel);
    // The reload is started on the controller and not through the page. The open page must still
    // notice the failure and show its fallback text, since the scripted answer has no message.
    awaitVoid(findMainAccount()->fetchSubAccounts(nastest::currentLogin()));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("获取子账号列表失败"));
    CommonToast::show(kSentinel);
    emit findMainAccount()->changed();  // a rebuild does not repeat the toast
    QCOMPARE(CommonToast::lastMessage(), kSentinel);
}

// Tests both sides of the limit. With four sub-accounts the button opens the create page. After a
// fifth is added the same button just shows a toast and the route stays on the list.
void TestAccountPages::listLimitOfFive()
{
    signIn([](testsupport::FakeAccount &a) { a.oldFamily = 1; });
    for (int i = 1; i <= 4; ++i)
        addSubAccount(QStringLiteral("1390000000%1").arg(i), i == 1 ? QStringLiteral("备注一") : QString());
    m_nav->pushNamed(QStringLiteral("/account/subList"));
    QTRY_COMPARE(m_nav->findChildren<QWidget *>(QStringLiteral("subAccountRow")).size(), 4);
    m_window->screenshot(QStringLiteral("sub_account_list"));
    click(findNamed<QWidget>(m_nav, "createButton"));
    QTRY_COMPARE(m_nav->currentRoute().name, QStringLiteral("/account/create"));
    m_nav->maybePop();
    addSubAccount(QStringLiteral("13900000005"));
    QTRY_COMPARE(m_nav->findChildren<QWidget *>(QStringLiteral("subAccountRow")).size(), 5);
    QWidget *button = nullptr;
    // The lookup sits inside the retried condition because the button may be replaced when the
    // list is rebuilt, so each attempt takes a fresh pointer. The search is limited to the current
    // page.
    QTRY_VERIFY((button = findNamed<QWidget>(m_nav->currentWidget(), "createButton")) && button->isVisible());
    click(button);
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("最多只能创建5个子账号哦"));
    QCOMPARE(m_nav->currentRoute().name, QStringLiteral("/account/subList"));
}

void TestAccountPages::manageSubAccountAndDelete()
{
    signIn([](testsupport::FakeAccount &a) { a.oldFamily = 1; });
    // Without a tag the page shows the signed-in account. Further down a tag makes it show a
    // sub-account, with a delete row but no arrow on the avatar.
    auto *own = push(new AccountManageWidget(std::nullopt, &AuthRepository::instance().current()));
    QCOMPARE(findNamed<QLabel>(own, "appBarTitle")->text(), QStringLiteral("账号管理"));
    // The mobile is shown with its first three and last four digits, and the four between them are
    // masked.
    QCOMPARE(findNamed<QLabel>(own, "accountRowValue")->text(), QStringLiteral("138****0000"));
    QVERIFY(findNamed<QWidget>(own, "subManageRow"));
    QVERIFY(!findNamed<QWidget>(own, "deleteRow"));
    QCOMPARE(findNamed<QLabel>(own, "capacityRowTitle")->text(), QStringLiteral("存储空间"));
    m_window->screenshot(QStringLiteral("account_manage_own"));
    // The own avatar row opens the avatar page; the rows are rebuilt until both loads answered.
    QTRY_VERIFY_WITH_TIMEOUT(!findMainAccount()->requestStatus().isRequestNow() &&
                                 !findNamed<QLabel>(own, "capacityRowValue")->text().isEmpty(),
                             30000);
    QVERIFY(findNamed<QWidget>(own, "avatarRowArrow"));
    click(findNamed<QWidget>(own, "avatarRow"));
    QTRY_VERIFY(qobject_cast<AccountAvatarModifyWidget *>(m_nav->currentWidget()));
    QTRY_VERIFY(!m_nav->currentWidget()->graphicsEffect());  // faded in
    // Two pages are open above the root at this point, the avatar page and the manage page, so two
    // pops are needed.
    m_nav->maybePop();
    m_nav->maybePop();

    const QString tag = addSubAccount(QStringLiteral("13900000001"), QStringLiteral("小明"));
    auto *page = push(new AccountManageWidget(tag, &AuthRepository::instance().current()));
    QStringList order;
    for (const char *name : {"avatarRow", "nameRow", "accountRow", "createdRow", "capacityRow", "deleteRow"}) {
        QWidget *row = findNamed<QWidget>(page, name);
        QVERIFY2(row, name);
        order << QString::number(row->mapTo(page, QPoint(0, 0)).y());
    }
    QVERIFY(!findNamed<QWidget>(page, "avatarRowArrow"));
    QCOMPARE(findNamed<QLabel>(page, "nameRowValue")->text(), QStringLiteral("小明"));
    m_window->screenshot(QStringLiteral("account_manage_sub"));
    // Cancelling the dialog sends nothing. The row shows once the page has its account.
    QTRY_VERIFY_WITH_TIMEOUT(findNamed<QWidget>(page, "deleteRow")->isVisible(), 30000);
    click(findNamed<QWidget>(page, "deleteRow"));
    DialogRoute *dialog = m_window->openedDialog();
    QVERIFY(dialog);
    click(findNamed<QWidget>(dialog, "promptCancel"));
    QVERIFY(testsupport::roundTrip(m_fx->op.control()));
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/deleteSubAccount")), 0);
    // Confirming deletes it.
    QSignalSpy done(page, &AccountManageWidget::deleteFinished);
    // The cancelled dialog has to be gone before the row is clicked again. Otherwise the next
    // lookup could return the old dialog, or the click could land while it still covers the page.
    QTRY_VERIFY(!DialogRoute::top(m_window->window.get()));
    click(findNamed<QWidget>(page, "deleteRow"));
    dialog = m_window->openedDialog();
    QVERIFY(dialog);
    click(findNamed<QWidget>(dialog, "promptConfirm"));
    QVERIFY(done.wait(20000));
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("注销成功"));
    // The deletion must show on both sides: the service has no such account any more, and the main
    // controller has dropped it from its list.
    QVERIFY(!m_fx->accounts.account(QStringLiteral("13900000001")));
    QCOMPARE(findMainAccount()->requestStatus().controllers.size(), 0);
}

// Here the sub-account itself signs in, so signIn(), which always uses the demo account, is
// bypassed and the credentials are pushed directly.
void TestAccountPages::subAccountCannotDeleteItself()
{
    testsupport::FakeAccount sub;
    sub.mobile = QStringLiteral("13900000002");
    sub.password = QStringLiteral("Sub#Pass2024");
    sub.masterMobile = kMobile;
    sub.oldFamily = 1;
    m_fx->accounts.putAccount(sub);
    SignInFixture::rememberMobile(sub.mobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(sub.mobile, sub.password));
    QVERIFY(m_fx->waitForState(Kind::Logined));
    // The rows depend on the account being known as a sub-account, so the page is not built until
    // the controller says so.
    QTRY_VERIFY(findMainAccount()->isSub());

    auto *own = push(new AccountManageWidget(std::nullopt, &AuthRepository::instance().current()));
    QTRY_VERIFY(findNamed<QWidget>(own, "capacityRow"));
    QCOMPARE(findNamed<QLabel>(own, "capacityRowTitle")->text(), QStringLiteral("配置容量及使用"));
    QVERIFY(!findNamed<QWidget>(own, "subManageRow"));
    QVERIFY(!findNamed<QWidget>(own, "deleteRow"));
    m_window->screenshot(QStringLiteral("account_manage_signed_in_sub"));

    // The service checks who asks: a sub-account cannot delete itself behind the page's back.
    const HttpResponse answer = awaitTask(AuthManager::deleteSubAccount(nastest::currentLogin(), sub.mobile));
    QVERIFY(!answer.isSuccess());
    QVERIFY(m_fx->accounts.account(sub.mobile));
}

void TestAccountPages::logoutForgetsSubAccountsAndCapacity()
{
    signIn([](testsupport::FakeAccount &a) { a.oldFamily = 1; });
    // The same controller is kept across the logout, because the test is about what that object
    // forgets.
    AccountGetController *main = findMainAccount();
    const QString tag = addSubAccount(QStringLiteral("13900000003"));
    QVERIFY(!tag.isEmpty());
    awaitVoid(main->fetchUserVolumeInfo(&AuthRepository::instance().current()));
    awaitVoid(main->fetchVolumeLeft(nastest::currentLogin()));
    // These checks make sure there is something to forget. Without them the empty values expected
    // after the logout could have been there all along.
    QCOMPARE(main->requestStatus().controllers.size(), 1);
    QVERIFY(!main->volumeInfo().isEmpty());
    QVERIFY(main->volumeLeft() >= 0);

    // A list load still running when the user logs out must not bring the list back.
    // Its answer is held until the user has logged out.
    auto gate = std::make_shared<testsupport::AnswerGate>();
    m_fx->op.control().holdAnswers(QStringLiteral("/nas/account/getSubAccount"), gate);
    // Earlier steps have already requested the list, so the count is compared with this starting
    // value and not with 1.
    const int before = m_fx->op.control().requestCount(QStringLiteral("/nas/account/getSubAccount"));
    // The task is kept without being awaited, so the load stays open during the logout. The order
    // that follows is essential: the request arrives, the logout completes, the gate opens, and
    // then the late answer is processed to its end.
    QCoro::Task<void> loading = main->fetchSubAccounts(nastest::currentLogin());
    QTRY_COMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/getSubAccount")), before + 1);
    m_conn->host->push(QVariantMap{{QStringLiteral("method"), QStringLiteral("logout")}});
    QVERIFY(m_fx->waitForState(Kind::UnLogin));
    gate->open();
    awaitVoid(std::move(loading));

    QCOMPARE(main->requestStatus().controllers.size(), 0);
    QVERIFY(!main->requestStatus().isRequestNow());
    QVERIFY(!main->requestStatus().lastResponse);
    QVERIFY(main->volumeInfo().isEmpty());
    // -1 stands for a remaining capacity that is not known, as opposed to 0, which would mean that
    // nothing is left.
    QCOMPARE(main->volumeLeft(), -1);
    QVERIFY(!AccountGetService::find()->controller(tag));
}

// With 10 GB given, 5 used and 5 left, the allowed values run from 5 to 15. Typing 16 asks for 6
// more than now, which is over the 5 left, and 15 asks for exactly 5. The 20-digit number does not
// fit in 64 bits and must be refused as too large, not read as 0 and reported as below the used
// amount.
void TestAccountPages::quotaRules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("toast");  // empty: sent
    QTest::newRow("below used") << "4"
                                << "容量分配不能低于已使用的容量";
    QTest::newRow("equal to used") << "5"
                                   << "";
    QTest::newRow("increase over left") << "16"
                                        << "容量超过剩余可配值";
    QTest::newRow("increase equal to left") << "15"
                                            << "";
    QTest::newRow("past 64 bits") << "99999999999999999999"
                                  << "容量超过剩余可配值";
}

void TestAccountPages::quotaRules()
{
    QFETCH(QString, typed);
    QFETCH(QString, toast);
    signIn();
    m_fx->accounts.residueCapacity = 5;
    const QString tag = addSubAccount(QStringLiteral("13900000001"));
    auto *controller = AccountGetService::find()->controller(tag);
    // 10 GB given, 5 GB used.
    testsupport::FakeNasDisk::Volume volume;
    // One GB is counted as 2 to the power of 30 bytes, so 10 becomes 10737418240. The LL suffix is
    // needed because the shifted value does not fit in a 32-bit int.
    volume.capacity = 10LL << 30;
    volume.capacityUsed = 5LL << 30;
    m_fx->disk.setVolume(volume);
    // The volume is loaded before the page is built, since the field is expected to hold "10"
    // straight away.
    awaitVoid(controller->fetchUserVolumeInfo(&AuthRepository::instance().current()));
    auto *page = push(new SubAccountVolumeModifyPage(tag, &AuthRepository::instance().current()));
    auto *field = findNamed<QLineEdit>(page, "volumeField");
    QCOMPARE(field->text(), QStringLiteral("10"));
    // Waiting for the hint makes sure the remaining capacity has arrived before a value is judged
    // against it.
    QTRY_VERIFY(findNamed<QLabel>(page, "volumeHint")->text().endsWith(QStringLiteral("剩余可配容量5GB")));
    field->clear();
    // The letter and the minus sign are refused by the field, so "a4-" leaves "4".
    QTest::keyClicks(field, QStringLiteral("a") + typed + QStringLiteral("-"));
    QCOMPARE(field->text(), typed);
    CommonToast::show(kSentinel);
    QSignalSpy done(page, &SubAccountVolumeModifyPage::updateFinished);
    click(findNamed<QLabel>(page, "appBarAction"));
    if (!toast.isEmpty()) {
        // The refusal is decided from values already loaded, so the toast is there as soon as the
        // click returns and no wait is needed.
        QCOMPARE(CommonToast::lastMessage(), toast);
        QVERIFY(testsupport::roundTrip(m_fx->op.control()));
        QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/editSubAccount")), 0);
    } else {
        QVERIFY(done.wait(20000));
        QCOMPARE(CommonToast::lastMessage(), QStringLiteral("修改容量配置成功"));
        QCOMPARE(m_fx->accounts.account(QStringLiteral("13900000001"))->preCapacity, typed.toInt());
    }
}

void TestAccountPages::capacityPurchaseRereadsTheVolume()
{
    signIn([](testsupport::FakeAccount &a) {
        a.oldFamily = 1;
        a.features = QStringList{QStringLiteral("expand_volume")};
    });
    // The shop page stands in as a plain page; it answers when it is closed.
    QStringList opened;
    // The opener is installed globally and the callback writes to a local list, so the test
    // replaces it with an empty one before it ends.
    WebPageOpener::install(
        [this, &opened](QWidget *, QString url, QString) {
            opened << url;
            const int id = m_nav->push(new QLabel(QStringLiteral("shop")), QStringLiteral("CommonWebView"));
            // The returned task finishes when the shop page is popped, which is what lets the
            // manage page wait for the shop to close before reading the volume again.
            return m_nav->waitForPop(id);
        },
        [] {});
    testsupport::FakeNasDisk::Volume volume;
    // The signed-in main account's row is fed through size and userSize here, whereas the quota
    // test sets capacity and capacityUsed for a sub-account.
    volume.size = 10LL << 30;
    volume.userSize = 2LL << 30;
    m_fx->disk.setVolume(volume);
    auto *own = push(new AccountManageWidget(std::nullopt, &AuthRepository::instance().current()));
    QTRY_VERIFY_WITH_TIMEOUT(!findNamed<QLabel>(own, "capacityRowValue")->text().isEmpty(), 30000);
    // The text is taken after the first load has filled it. Taken earlier it would be empty, and
    // that first load alone would pass as a change.
    const QString before = findNamed<QLabel>(own, "capacityRowValue")->text();
    QVERIFY(findNamed<QWidget>(own, "capacityRowArrow"));
    click(findNamed<QWidget>(own, "capacityRow"));
    QTRY_COMPARE(opened.size(), 1);
    QVERIFY(opened.first().startsWith(Config::expandCapacityShopLoginUrl() + QStringLiteral("?target=")));
    QVERIFY(opened.first().contains(QStringLiteral("&body=")));
    QCOMPARE(m_nav->currentRoute().name, QStringLiteral("CommonWebView"));

    // A purchase while the shop is open shows once the shop closes.
    volume.size = 20LL << 30;
    // The fake disk grows from 10 to 20 GB while the shop is still open, so the new text can only
    // come from a read made after this point.
    m_fx->disk.setVolume(volume);
    m_nav->maybePop();
    QTRY_VERIFY_WITH_TIMEOUT(findNamed<QLabel>(m_nav->currentWidget(), "capacityRowValue")->text() != before, 30000);
    WebPageOpener::install({}, {});
}

// Widgets need a QApplication, which this macro creates since the test is built with Qt Widgets.
// The .moc include after it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAccountPages)
#include "tst_auth_account_pages.moc"
