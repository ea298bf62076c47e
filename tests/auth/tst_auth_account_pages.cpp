// The account pages of a signed-in main account (and of a sub-account), in a phone-sized offscreen
// window with a navigator, driven by typing and clicks against the fake account service.

#include "auth_fixture.h"

#include "../widgets/widget_fixture.h"

#include "common/widget/appbar/common_text_app_bar.h"
#include "common/widget/global.h"
#include "common/widget/loading/common_toast.h"
#include "common/widget/loading/custom_loading.h"
#include "common/widget/window_mx.h"
#include "module/auth/page/user_name_modify_widget.h"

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
const QString kMobile = QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile);
const QString kPassword = QString::fromLatin1(testsupport::FakeAccountService::kDemoPassword);
const QString kSentinel = QStringLiteral("<no toast>");

void click(QWidget *widget)
{
    QVERIFY(widget);
    QVERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

QString paletteColor(QWidget *w)
{
    return w->palette().color(QPalette::WindowText).name().toUpper();
}
}  // namespace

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
    void renameRefused_data();
    void renameRefused();

private:
    std::unique_ptr<HostConnection> m_conn;
    std::unique_ptr<SignInFixture> m_fx;
    std::unique_ptr<WindowFixture> m_window;
    kit::Navigator *m_nav = nullptr;

    void signIn(std::function<void(testsupport::FakeAccount &)> edit = {});
    // A sub-account of the demo account, listed by the main controller; its controller's tag.
    QString addSubAccount(const QString &mobile, const QString &note = {});
    template <typename Page>
    Page *push(Page *page, const QString &name = QStringLiteral("/page"));
};

void TestAccountPages::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    m_conn = std::make_unique<HostConnection>();
}

void TestAccountPages::init()
{
    m_fx = std::make_unique<SignInFixture>();
    m_window = std::make_unique<WindowFixture>();
    m_nav = new kit::Navigator(m_window->window.get());
    m_nav->setGeometry(m_window->window->rect());
    m_nav->setRoutes({kit::GetPage{QStringLiteral("/"), [](const kit::Route &) { return new QWidget(); }, {}, {}}});
    m_nav->pushNamed(QStringLiteral("/"));
    m_nav->show();
    Global::navigatorKey().attach(m_nav);
}

void TestAccountPages::cleanup()
{
    CustomLoading::dismiss();
    if (auto *main = findMainAccount())
        main->resetRequests();
    m_window.reset();
    m_fx.reset();
}

void TestAccountPages::signIn(std::function<void(testsupport::FakeAccount &)> edit)
{
    auto account = *m_fx->accounts.account(kMobile);
    if (edit)
        edit(account);
    m_fx->accounts.putAccount(account);
    SignInFixture::rememberMobile(account.mobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(account.mobile, account.password));
    QVERIFY(m_fx->waitForState(Kind::Logined));
    QTRY_VERIFY(findMainAccount() && findMainAccount()->current().mobile == account.mobile);
}

QString TestAccountPages::addSubAccount(const QString &mobile, const QString &note)
{
    testsupport::FakeAccount sub;
    sub.mobile = mobile;
    sub.password = QStringLiteral("Sub#Pass2024");
    sub.masterMobile = kMobile;
    sub.userName = QStringLiteral("子") + mobile.right(4);
    sub.userNote = note;
    m_fx->accounts.putAccount(sub);
    awaitVoid(findMainAccount()->fetchSubAccounts());
    for (const auto &c : findMainAccount()->requestStatus().controllers) {
        if (c && c->current().mobile == mobile)
            return c->current().uniqueTag().value_or(QString());
    }
    return {};
}

template <typename Page>
Page *TestAccountPages::push(Page *page, const QString &name)
{
    m_nav->push(page, name);
    QTest::qWait(20);
    return page;
}

void TestAccountPages::errorToastChoosesText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("timeout ignores the rest") << -5 << "fb" << "msg" << "哎呀卡了，重试一下吧";
    QTest::newRow("offline") << -6 << "fb" << "" << "网络连接失败";
    QTest::newRow("message") << 500 << "fb" << "服务器忙" << "服务器忙";
    QTest::newRow("unknown in any case") << 500 << "fb" << "UnKnown" << "fb";
    QTest::newRow("empty message") << 500 << "fb" << "" << "fb";
    QTest::newRow("nothing") << 500 << "" << "" << kSentinel;
}

void TestAccountPages::errorToastChoosesText()
{
    QFETCH(int, code);
    QFETCH(QString, fallback);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    CommonToast::show(kSentinel);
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
    QVERIFY(qAbs(findNamed<QWidget>(bar, "appBarTitle")->geometry().center().x() - bar->width() / 2) <= 1);

    CommonTextAppBarOptions withText;
    withText.backText = TextBuildStyle{QStringLiteral("取消"), std::nullopt, {}, Qt::AlignLeft};
    withText.bottomDividerH = 0.5;
    auto *arrowBar = push(buildCommonTextAppBar(QStringLiteral("标题"), withText), QStringLiteral("/second"));
    QVERIFY(findNamed<QLabel>(arrowBar, "appBarBackArrow"));
    QVERIFY(!findNamed<QLabel>(arrowBar, "appBarBackText"));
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
    auto *page = push(new UserNameModifyWidget(QStringLiteral("用户名修改"), true));
    auto *field = findNamed<QLineEdit>(page, "nameField");
    auto *action = findNamed<QLabel>(page, "appBarAction");
    auto *clear = findNamed<QToolButton>(page, "nameClear");
    QCOMPARE(field->text(), QStringLiteral("演示用户"));
    QCOMPARE(field->placeholderText(), QStringLiteral("请输入用户名"));
    click(clear);
    QVERIFY(field->text().isEmpty());
    QCOMPARE(paletteColor(action), QStringLiteral("#999999"));
    QVERIFY(!clear->isVisible());
    // An empty field saves nothing.
    click(action);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(50);
    QCOMPARE(m_fx->op.control().requestCount(QStringLiteral("/nas/account/editUserInfo")), 0);

    QTest::keyClicks(field, QStringLiteral("a"));
    QCOMPARE(paletteColor(action), QStringLiteral("#109DFF"));
    QVERIFY(clear->isVisible());
    QTest::keyClicks(field, QStringLiteral(" b c "));
    QCOMPARE(field->text(), QStringLiteral("abc"));
    // A paste loses its spaces too.
    QGuiApplication::clipboard()->setText(QStringLiteral("d e f"));
    field->paste();
    QCOMPARE(field->text(), QStringLiteral("abcdef"));
    // A family emoji of several code points counts as one character.
    field->clear();
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    field->insert(family);
    QTest::keyClicks(field, QStringLiteral("1234567890123456789"));
    QCOMPARE(field->text(), family + QStringLiteral("1234567890123456789"));
    QTest::keyClicks(field, QStringLiteral("X"));  // a 21st character
    QCOMPARE(field->text(), family + QStringLiteral("1234567890123456789"));
    m_window->screenshot(QStringLiteral("user_name_page"));
}

void TestAccountPages::renameOwnAccount()
{
    signIn();
    auto *page = push(new UserNameModifyWidget(QStringLiteral("用户名修改"), true));
    auto *field = findNamed<QLineEdit>(page, "nameField");
    field->clear();
    field->insert(QStringLiteral("新名字"));
    QPointer<QWidget> alive(page);
    click(findNamed<QLabel>(page, "appBarAction"));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("用户名修改成功"));
    QTRY_VERIFY(!alive || !alive->isVisible());
    QCOMPARE(m_nav->depth(), 1);
    QVERIFY(!CustomLoading::isShow());
    QCOMPARE(findMainAccount()->nameValue(), QStringLiteral("新名字"));
    QCOMPARE(m_fx->accounts.account(kMobile)->userName, QStringLiteral("新名字"));
}

void TestAccountPages::renameRefused_data()
{
    QTest::addColumn<bool>("own");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("toast");
    QTest::newRow("own 934 empty: nothing") << true << 934 << "" << kSentinel;
    QTest::newRow("own 500") << true << 500 << "" << "用户名修改失败";
    QTest::newRow("sub 934 empty") << false << 934 << "" << "备注名修改失败";
    QTest::newRow("sub 500 unknown") << false << 500 << "unknown" << "备注名修改失败";
}

void TestAccountPages::renameRefused()
{
    QFETCH(bool, own);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, toast);
    signIn();
    std::optional<QString> tag;
    if (!own)
        tag = addSubAccount(QStringLiteral("13900000001"), QStringLiteral("老备注"));
    const QString path = own ? QStringLiteral("/nas/account/editUserInfo") : QStringLiteral("/nas/account/editSubAccount");
    m_fx->op.scriptEnvelope(Role::Control, path, code, "null", message);
    auto *page = push(new UserNameModifyWidget(own ? QStringLiteral("用户名修改") : QStringLiteral("备注名"), true, tag));
    auto *field = findNamed<QLineEdit>(page, "nameField");
    if (!own) {
        QCOMPARE(field->text(), QStringLiteral("老备注"));
        QCOMPARE(field->placeholderText(), QStringLiteral("请输入备注名"));
    }
    field->insert(QStringLiteral("改"));
    CommonToast::show(kSentinel);
    QSignalSpy done(page, &UserNameModifyWidget::saveFinished);
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(done.wait(20000));
    QCOMPARE(done.first().first().toInt(), code);
    QCOMPARE(CommonToast::lastMessage(), toast);
    QVERIFY(page->isVisible());
    QVERIFY(field->text().endsWith(QStringLiteral("改")));
    QVERIFY(!CustomLoading::isShow());
}

QTEST_MAIN(TestAccountPages)
#include "tst_auth_account_pages.moc"
