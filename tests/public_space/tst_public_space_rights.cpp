// The shared space signed in as the main account and as a sub-account: what each may do, checked
// against a fake NAS that refuses what the rights refuse, and the page, rows and panels offscreen.

#include "auth_fixture.h"
#include "tests/support/test_login.h"

#include "../widgets/widget_fixture.h"

#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <auth/page/account_authority_controller.h>
#include <login/repository/area_lbs_manager.h>
#include <list_kit/internal/public_space/account_authority_setting_widget.h>
#include <list_kit/internal/public_space/more_item_action.h>
#include <list_kit/page_mixins.h>
#include <list_kit/list_rows.h>
#include <filelist/internal/page/public_space/file_child_list_page.h>
#include <filelist/internal/page/public_space/file_create_mixin.h>
#include <filelist/internal/page/public_space/public_space_child_page.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/file_movement_notifier.h>
#include <find_data/file_find_controller.h>
#include <find/file_find_page.h>
#include <session/session.h>
#include "tests/support/fake_shared_space_rights.h"
#include "tests/support/fake_operator.h"

#include <list_kit/internal/public_space/file_operation_util.h>
#include <widget/dialog/dialog_route.h>
#include <widget/input/common_input_dialog.h>

#include <kit/screen_util.h>

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QUrlQuery>

namespace {
// Taken from the fake account service, so signIn() is sure to look up a mobile that the service
// knows.
const QString kMain = QString::fromLatin1(testsupport::FakeAccountService::kDemoMobile);
const QString kSub = QStringLiteral("13900000001");
// The three folders are named for what the sub-account may do in them: read only, read and write,
// and nothing. The main account may act in all three. The tests do not set these rights up
// themselves but count on them after init().
const QString kRead = QStringLiteral("/homeshare/家庭照片");
const QString kFull = QStringLiteral("/homeshare/孩子作业");
const QString kNone = QStringLiteral("/homeshare/工作资料");
// Shown as a toast before an action whose message matters. If it is still the last message
// afterwards, the action showed none, and a message left from earlier cannot pass for a new one.
const QString kSentinel = QStringLiteral("<no toast>");

// Splits at the last slash: "/homeshare/x/a.jpg" gives the path "/homeshare/x", without a slash at
// its end, and the name "a.jpg". Nothing is looked up, so the entry may name something that is not
// on the NAS.
NasFile nasEntry(const QString &path, bool isFile)
{
    NasFile file;
    file.isFile = isFile;
    file.path = path.section(QLatin1Char('/'), 0, -2);
    file.name = path.section(QLatin1Char('/'), -1);
    return file;
}
}  // namespace

// Each test gets its own fake NAS with its accounts, rights and window, because rights, files and
// the signed-in account are changed freely. Most tests put files straight on the disk through
// local(), then act through the client and check the disk, the toast or the page.
class TestPublicSpaceRights : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void serverRefusesWhatRightsRefuse_data();
    void serverRefusesWhatRightsRefuse();
    void fakeNasRefusesEverySpelling_data();
    void fakeNasRefusesEverySpelling();
    void pageAsMainAndSub_data();
    void pageAsMainAndSub();
    void rightsChange_data();
    void rightsChange();
    void redundantClick();
    void tapRightAfterEnteringAFolder();
    void tapRightAfterANewSearch();
    void largePageKeepsOffsets();
    void renameRules_data();
    void renameRules();
    void deleteOneItem();
    void newFolder_data();
    void newFolder();
    void backKeepsRunningMove();
    void subMenuHoldsOnlyTheRecordings();
    void addButtonSitsAsOnTheFolderPages();
    void searchHitsUseTheSharedSpaceRows_data();
    void searchHitsUseTheSharedSpaceRows();

private:
    // Made once in initTestCase() and used again by each signIn(). The three members below are
    // rebuilt for every test.
    std::unique_ptr<HostConnection> m_conn;
    std::unique_ptr<SignInFixture> m_fx;
    // Works on the operator, accounts and disk inside m_fx, so it must go before m_fx does. The
    // order of the members and that of cleanup() both see to it.
    std::unique_ptr<testsupport::FakeSharedSpaceRights> m_rights;
    std::unique_ptr<WindowFixture> m_window;

    void signIn(const QString &mobile);
    // The real file behind a NAS path. NAS paths start with a slash, so they are appended as they
    // are. Writing here goes past the NAS and its rights.
    QString local(const QString &nasPath) const { return m_fx->nasFolder.path() + nasPath; }
    PublicSpaceChildPage *openPage(const QString &root, QVariant arguments = {});
    QByteArray send(QNetworkRequest request, const QByteArray &verb, QHttpMultiPart *form = nullptr,
                    const QByteArray &body = {});
    QJsonObject nasCall(const QString &token, const QString &method, const QJsonObject &data);
};

namespace {
// The answer of a raw HTTP request to the fakes, sent past every check of the client.
QNetworkAccessManager &rawClient()
{
    static QNetworkAccessManager nam;
    return nam;
}
}  // namespace

// Sends either the form or the body; when a form is given, the body is not used. Waits up to 20
// seconds and gives an empty answer if nothing came. The status is not looked at, so a refusal's
// text is returned like any other answer.
QByteArray TestPublicSpaceRights::send(QNetworkRequest request, const QByteArray &verb, QHttpMultiPart *form,
                                       const QByteArray &body)
{
    QNetworkReply *reply =
        form ? rawClient().sendCustomRequest(request, verb, form) : rawClient().sendCustomRequest(request, verb, body);
    // The form has to live until the request has been sent. As a child of the reply it does, and
    // it is deleted together with it.
    if (form)
        form->setParent(reply);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished will not signal again, so its state is checked first
    // instead of waiting the full time for nothing.
    if (!reply->isFinished() && !finished.wait(20000))
        return {};
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

// The NAS answer ({"errorCode", "errorMsg", "data"}) of a protocol call asked with this token.
QJsonObject TestPublicSpaceRights::nasCall(const QString &token, const QString &method, const QJsonObject &data)
{
    QNetworkRequest request(
        QUrl(m_fx->op.baseUrl(testsupport::FakeOperator::Role::Control) + QStringLiteral("nas/rd_center/data/get")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // The token comes from the caller and not from the session, so a test can go on asking as one
    // account after another has signed in.
    request.setRawHeader("X-NAS-SDKTOKEN", token.toUtf8());
    const QJsonObject body{
        {QStringLiteral("method"), method}, {QStringLiteral("type"), 1}, {QStringLiteral("data"), data}};
    const QByteArray answer = send(request, "POST", nullptr, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The NAS answer sits inside the outer object's "data". If nothing usable came back, the
    // result is an empty object whose errorCode is not "0", so the caller takes it for a refusal.
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("data")).toObject();
}

// Runs once, before the first fixture exists. The locale is fixed so that texts formatted with the
// default locale do not depend on the machine.
void TestPublicSpaceRights::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    CommonToast::followNotices();
    qRegisterMetaType<DialogRoute *>();
    qRegisterMetaType<CommonInputDialog *>();
    m_conn = std::make_unique<HostConnection>();
}

// Builds from the inside out: the servers, the rights upon them, the folders, and then the window.
// The sentinel toast comes last, so a message from the test before cannot satisfy a check in this
// one.
void TestPublicSpaceRights::init()
{
    m_fx = std::make_unique<SignInFixture>();
    m_rights = std::make_unique<testsupport::FakeSharedSpaceRights>(m_fx->op, m_fx->accounts, m_fx->disk);
    m_rights->seedDemo();
    // Plain names of the test's own folders.
    QDir().mkpath(local(kRead));
    QDir().mkpath(local(kFull));
    QDir().mkpath(local(kNone));
    m_window = std::make_unique<WindowFixture>();
    CommonToast::show(kSentinel);
}

// The reverse of init(). The loading display is dismissed while its window still exists, and the
// window goes with its pages before the fake servers those pages talk to.
void TestPublicSpaceRights::cleanup()
{
    CustomLoading::dismiss();
    m_window.reset();
    m_rights.reset();
    m_fx.reset();
}

// Hands the account's password to the app through the host connection, then waits in three steps:
// for the logged-in state, for the main account to carry this mobile, and for its running request
// to end. A test that started sooner could meet a half-finished sign-in.
void TestPublicSpaceRights::signIn(const QString &mobile)
{
    // Dereferenced without a check, so the mobile must be one that the fake account service knows.
    const auto account = *m_fx->accounts.account(mobile);
    SignInFixture::rememberMobile(account.mobile);
    m_conn->pushAuth(SignInFixture::pwdAuth(account.mobile, account.password));
    QVERIFY(m_fx->waitForState(AuthBasicState::Kind::Logined));
    QTRY_VERIFY(findMainAccount() && findMainAccount()->current().mobile == account.mobile);
    QVERIFY(QTest::qWaitFor([] { return !findMainAccount()->requestStatus().isRequestNow(); }, 20000));
}

// The page becomes a child of the test window, which deletes it in cleanup(). Gives null when the
// first listing has not been shown within 20 seconds, so callers check the result before using it.
PublicSpaceChildPage *TestPublicSpaceRights::openPage(const QString &root, QVariant arguments)
{
    // What the route builder hands the page: the signed-in session's move record.
    PublicSpaceChildPage::Links links;
    links.movement = &Session::current()->fileMovement();
    auto *page =
        new PublicSpaceChildPage(nastest::currentLogin(), root, std::move(arguments), links, m_window->window.get());
    page->setGeometry(m_window->window->rect());
    page->show();
    // Read by name as a Qt property: under another name it would read as false, and the wait would
    // run to its end.
    if (!QTest::qWaitFor([page] { return page->property("firstListingShown").toBool(); }, 20000))
        return nullptr;
    return page;
}

// Each row: who asks, what, and whether the NAS lets it happen. The client's own checks are not
// involved: a client that skipped them would meet the same refusals.
void TestPublicSpaceRights::serverRefusesWhatRightsRefuse_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("allowed");
    // The folder is read-only for the sub-account alone; the same right does not bind the main
    // account.
    QTest::newRow("main makes a folder in a read folder") << kMain << "create" << kRead << true;
    QTest::newRow("main makes a folder at the root") << kMain << "create"
                                                     << "/homeshare" << true;
    QTest::newRow("sub makes a folder at the root") << kSub << "create"
                                                    << "/homeshare" << false;
    QTest::newRow("sub makes a folder in a read folder") << kSub << "create" << kRead << false;
    QTest::newRow("sub makes a folder in a full folder") << kSub << "create" << kFull << true;
    QTest::newRow("sub lists a none folder") << kSub << "list" << kNone << false;
    QTest::newRow("sub lists a read folder") << kSub << "list" << kRead << true;
    QTest::newRow("sub deletes in a read folder") << kSub << "delete" << kRead << false;
    QTest::newRow("sub deletes in a full folder") << kSub << "delete" << kFull << true;
    QTest::newRow("sub renames in a read folder") << kSub << "rename" << kRead << false;
    // The test moves the item into kRead whatever the source is. The sub-account may do anything
    // in kFull, so the refusal here comes from the right in the target folder.
    QTest::newRow("sub moves from full into read") << kSub << "move" << kFull << false;
}

// Drives the action through a list model made without a page, then judges it by its effect on the
// disk, or by the rows listed, and not by what the call reports.
void TestPublicSpaceRights::serverRefusesWhatRightsRefuse()
{
    QFETCH(QString, who);
    QFETCH(QString, action);
    QFETCH(QString, folder);
    QFETCH(bool, allowed);
    signIn(who);
    // Put on the disk past the NAS, so it is there even where the account may not write. It is
    // what gets deleted or renamed, and it keeps the folder from being empty, so that no rows
    // after "list" means a refusal.
    QFile victim(local(folder + QStringLiteral("/victim.txt")));
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("v");
    victim.close();
    FileListVModel vmodel(folder, nastest::currentLogin(), &Session::current()->fileMovement());
    const NasFile file = nasEntry(folder + QStringLiteral("/victim.txt"), true);
    bool happened = false;
    if (action == QStringLiteral("create")) {
        awaitTask(vmodel.createDir(folder + QStringLiteral("/新建")));
        happened = QFileInfo(local(folder + QStringLiteral("/新建"))).isDir();
    } else if (action == QStringLiteral("list")) {
        awaitVoid(vmodel.doRefresh(true));
        happened = vmodel.count() > 0;
    } else if (action == QStringLiteral("delete")) {
        awaitTask(vmodel.batchDeleteFiles({SelectItem<NasFile>{false, file}}));
        happened = !victim.exists();
    } else if (action == QStringLiteral("rename")) {
        awaitTask(vmodel.renameFileName(file, QStringLiteral("renamed.txt")));
        happened = QFile::exists(local(folder + QStringLiteral("/renamed.txt")));
    } else if (action == QStringLiteral("move")) {
        QDir().mkpath(local(folder + QStringLiteral("/box")));
        awaitTask(vmodel.batchMoveFiles({nasEntry(folder + QStringLiteral("/box"), false)}, kRead));
        // The end of the call is not taken as the end of the move; the disk is looked at only once
        // the model no longer reports one running.
        QTRY_VERIFY_WITH_TIMEOUT(!vmodel.isMoving(), 20000);
        happened = QFileInfo(local(kRead + QStringLiteral("/box"))).isDir();
    }
    QCOMPARE(happened, allowed);
    // An action that did not happen must have left a refusal on the fake NAS, and one that did
    // must have left none. This rules out a row that passes because the request never got there.
    QCOMPARE(m_rights->refusals().isEmpty(), allowed);
}

// The fake NAS refuses what the NAS would, however the request spells it, on every method and on
// the transfer server, for whoever the request's own token names. Each probe is sent raw, past the
// client's checks; "allowed" is what the asker may get.
void TestPublicSpaceRights::fakeNasRefusesEverySpelling_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<bool>("allowed");
    // These texts are also what the test function compares to pick its branch, so they must match
    // there word for word. A text without a branch would leave the result false, which the main
    // account's row reports.
    const QStringList probes{QStringLiteral("list with an empty step"),   QStringLiteral("list with a dot step"),
                             QStringLiteral("list stepping back"),        QStringLiteral("search"),
                             QStringLiteral("shared-space search"),       QStringLiteral("pictures"),
                             QStringLiteral("upload into a read folder"), QStringLiteral("download from a none folder"),
                             QStringLiteral("token for a none folder"),   QStringLiteral("token of an earlier sign-in"),
                             QStringLiteral("main account's own file")};
    for (const QString &probe : probes) {
        // Each probe runs for both accounts. That it succeeds for the main account shows the
        // request is well formed, so its failure for the sub-account comes from the rights and not
        // from a mistake in the request.
        QTest::newRow(qPrintable(QStringLiteral("sub: ") + probe)) << kSub << probe << false;
        // A ".." step that stays inside the NAS names the folder it resolves to.
        QTest::newRow(qPrintable(QStringLiteral("main: ") + probe)) << kMain << probe << true;
    }
}

void TestPublicSpaceRights::fakeNasRefusesEverySpelling()
{
    QFETCH(QString, who);
    QFETCH(QString, probe);
    QFETCH(bool, allowed);
    using testsupport::FakeOperator;
    // Gives the operator the folder that local() writes into, so uploads and downloads can be
    // compared with the files on disk.
    m_fx->op.setNasFolder(m_fx->nasFolder.path());
    const QString secretFile = kNone + QStringLiteral("/年度预算.txt");
    QFile picture(local(kNone + QStringLiteral("/报表.jpg")));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.write("jpg");
    picture.close();
    signIn(who);
    // Kept from this sign-in. The last probe changes the operator's account and tokens afterwards
    // and must still ask with this one.
    const QString token = m_fx->op.accessToken();
    // True when the NAS carried the listing out, told by its errorCode "0"; the rows themselves
    // are not looked at. The directory is sent exactly as spelled.
    const auto listed = [&](const QString &directory) {
        const QJsonObject data{{QStringLiteral("limit"), 100},
                               {QStringLiteral("offset"), QStringLiteral("0")},
                               {QStringLiteral("directory"), directory}};
        return nasCall(token, QStringLiteral("capacity.nas.cloud.file.list"), data)
                   .value(QStringLiteral("errorCode"))
                   .toString() == QLatin1String("0");
    };
    // The two parts are joined without a slash between them, so the full names expected below
    // count on filepath ending with one.
    const auto hitNames = [](const QJsonObject &answer) {
        QStringList names;
        for (const QJsonValue &hit : answer.value(QStringLiteral("data")).toArray())
            names << hit.toObject().value(QStringLiteral("filepath")).toString() +
                         hit.toObject().value(QStringLiteral("filename")).toString();
        return names;
    };
    bool got = false;
    if (probe == QLatin1String("list with an empty step")) {
        // The first of three spellings of kNone: an empty step, a dot step and a step back. The
        // right has to be looked up for the folder the path resolves to, not for the text as sent.
        got = listed(QStringLiteral("/homeshare//工作资料"));
    } else if (probe == QLatin1String("list with a dot step")) {
        got = listed(QStringLiteral("/homeshare/./工作资料"));
    } else if (probe == QLatin1String("list stepping back")) {
        // The path starts inside kFull, where the sub-account may do anything. Judged by its
        // beginning alone, it would pass as a folder in there.
        got = listed(QStringLiteral("/homeshare/孩子作业/../工作资料"));
    } else if (probe == QLatin1String("search") || probe == QLatin1String("shared-space search")) {
        // Both searches send the same request and differ only in the method asked and in how the
        // answer names its hits.
        const bool shared = probe.startsWith(QLatin1String("shared"));
        const QJsonObject data{{QStringLiteral("directory"), QStringLiteral("/")},
                               {QStringLiteral("key"), QStringLiteral("预算")},
                               {QStringLiteral("limit"), QStringLiteral("100")}};
        const QStringList hits = hitNames(nasCall(token,
                                                  shared ? QStringLiteral("capacity.nas.cloud.volume.find.homeshare")
                                                         : QStringLiteral("capacity.nas.cloud.volume.find"),
                                                  data));
        // The shared-space search names its hits from the shared space down, without /homeshare in
        // front, while the general search gives the whole NAS path. The expected text follows the
        // method.
        got = hits.contains(shared ? QStringLiteral("/工作资料/年度预算.txt") : secretFile);
    } else if (probe == QLatin1String("pictures")) {
        const QJsonObject data{{QStringLiteral("filetype"), QStringLiteral("1")},
                               {QStringLiteral("orderby"), QStringLiteral("time")},
                               {QStringLiteral("sort"), QStringLiteral("desc")},
                               {QStringLiteral("pagesize"), QStringLiteral("100")},
                               {QStringLiteral("pagenum"), QStringLiteral("1")}};
        const QStringList hits = hitNames(nasCall(token, QStringLiteral("capacity.nas.cloud_account_findtype"), data));
        // First shows that the search does find pictures in a folder both accounts may read. Only
        // then does the missing picture from kNone mean that it was held back.
        QVERIFY2(hits.contains(kRead + QStringLiteral("/春节合影.jpg")), qPrintable(hits.join(u',')));
        got = hits.contains(kNone + QStringLiteral("/报表.jpg"));
    } else if (probe == QLatin1String("upload into a read folder")) {
        const QString name = QStringLiteral("闯入.txt");
        // The upload token for this very path is granted by the fake itself. The request therefore
        // has a token that fits, and what is left to stop it is the right of the account named in
        // the header.
        QNetworkRequest request(QUrl(m_fx->op.baseUrl(FakeOperator::Role::Transfer) +
                                     QStringLiteral("nasforward/file/upload?uploadToken=") +
                                     m_fx->op.grantFileToken(kRead + QLatin1Char('/') + name)));
        request.setRawHeader("X-NAS-SDKTOKEN", token.toUtf8());
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const auto field = [form](const QByteArray &fieldName, const QByteArray &value) {
            QHttpPart part;
            part.setRawHeader("Content-Disposition", "form-data; name=\"" + fieldName + "\"");
            part.setBody(value);
            form->append(part);
        };
        field("fileName", name.toUtf8());
        field("directory", kRead.toUtf8());
        field("offset", "0");
        field("content", "intruder");
        send(request, "POST", form);
        // Judged by whether the file has arrived on the disk, whatever the transfer server
        // answered.
        got = QFile::exists(local(kRead + QLatin1Char('/') + name));
    } else if (probe == QLatin1String("download from a none folder")) {
        // Each account asks for the path's token first, as the client does, and downloads with
        // what it was given.
        QNetworkRequest ask(
            QUrl(m_fx->op.baseUrl(FakeOperator::Role::Control) + QStringLiteral("nas/user/upload/userInfo")));
        ask.setRawHeader("X-NAS-SDKTOKEN", token.toUtf8());
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"pathFileName\"");
        part.setBody(secretFile.toUtf8());
        form->append(part);
        // When the token is refused, no usable text comes back. The download is still tried with
        // what was given, so the transfer server has to refuse for itself.
        const QString given =
            QJsonDocument::fromJson(send(ask, "POST", form)).object().value(QStringLiteral("data")).toString();
        QUrl url(m_fx->op.baseUrl(FakeOperator::Role::Transfer) + QStringLiteral("nasforward/file/download"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("filenamepath"), secretFile);
        query.addQueryItem(QStringLiteral("uploadToken"), given);
        url.setQuery(query);
        QFile secret(local(secretFile));
        QVERIFY(secret.open(QIODevice::ReadOnly));
        // Compared byte for byte with the file on disk, so an error text sent in place of the file
        // does not count as a download.
        got = send(QNetworkRequest(url), "GET") == secret.readAll();
    } else if (probe == QLatin1String("token for a none folder")) {
        QNetworkRequest ask(
            QUrl(m_fx->op.baseUrl(FakeOperator::Role::Control) + QStringLiteral("nas/user/upload/userInfo")));
        ask.setRawHeader("X-NAS-SDKTOKEN", token.toUtf8());
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"pathFileName\"");
        part.setBody(secretFile.toUtf8());
        form->append(part);
        // Stops at the first of the two steps: the token itself must be refused with another code
        // than 200, before a download is tried.
        got = QJsonDocument::fromJson(send(ask, "POST", form)).object().value(QStringLiteral("code")).toInt() == 200;
    } else if (probe == QLatin1String("main account's own file")) {
        // Outside the shared space a path names the asker's own space: the same path of a
        // sub-account is its own, never the main account's file.
        const QString diary = QStringLiteral("/私密/日记.txt");
        QDir().mkpath(local(QStringLiteral("/私密")));
        QFile mine(local(diary));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("main account's diary");
        mine.close();
        QNetworkRequest ask(
            QUrl(m_fx->op.baseUrl(FakeOperator::Role::Control) + QStringLiteral("nas/user/upload/userInfo")));
        ask.setRawHeader("X-NAS-SDKTOKEN", token.toUtf8());
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"pathFileName\"");
        part.setBody(diary.toUtf8());
        form->append(part);
        const QString given =
            QJsonDocument::fromJson(send(ask, "POST", form)).object().value(QStringLiteral("data")).toString();
        QUrl url(m_fx->op.baseUrl(FakeOperator::Role::Transfer) + QStringLiteral("nasforward/file/download"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("filenamepath"), diary);
        query.addQueryItem(QStringLiteral("uploadToken"), given);
        url.setQuery(query);
        // The content is written by this test, so a match can only be the main account's file.
        const bool read = send(QNetworkRequest(url), "GET") == "main account's diary";
        const QJsonObject data{{QStringLiteral("limit"), 100},
                               {QStringLiteral("offset"), QStringLiteral("0")},
                               {QStringLiteral("directory"), QStringLiteral("/私密")}};
        const QJsonArray rows = nasCall(token, QStringLiteral("capacity.nas.cloud.file.list"), data)
                                    .value(QStringLiteral("data"))
                                    .toArray();
        bool listed = false;
        for (const QJsonValue &row : rows)
            listed |= row.toObject().value(QStringLiteral("filename")).toString() == QStringLiteral("日记.txt");
        // The transfer server and the listing must take the path for the same account's space:
        // both see the file for the main account, and neither does for the sub-account.
        QCOMPARE(read, listed);
        got = read;
    } else if (probe == QLatin1String("token of an earlier sign-in")) {
        // Someone else signs in after; a request with this account's token is still this account's.
        const QString other = who == kMain ? kSub : kMain;
        // From here on the operator's current account is the other one, while listed() still sends
        // the token saved above. For the sub-account's row the main account is now signed in, and
        // the answer must still be a refusal.
        m_fx->op.setAccount(other, m_fx->op.areaNo());
        m_fx->op.setTokens(QStringLiteral("at-later-sign-in"), QStringLiteral("rt-later-sign-in"));
        got = listed(kNone);
    }
    QCOMPARE(got, allowed);
}

// What each account sees and may do at the root and in a read-only folder.
void TestPublicSpaceRights::pageAsMainAndSub_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("moreAtRoot");
    QTest::addColumn<QStringList>("folderPanel");
    QTest::addColumn<bool>("opensNone");
    QTest::addColumn<bool>("actsInRead");
    QTest::addColumn<bool>("createAtRoot");
    // The columns, in order: whether a folder at the root has a "more" button, the entries of its
    // panel, whether kNone opens, whether the account may act in kRead, and whether it may create
    // at the root.
    QTest::newRow("main") << kMain << true << QStringList{"访问权限设置", "移动", "重命名", "删除"} << true << true
                          << true;
    QTest::newRow("sub") << kSub << false << QStringList{"移动", "重命名", "删除"} << false << false << false;
}

// Takes one page through the root, the folder without rights, the read-only and the read-write
// folder, and back to the root. Each folder is left before the next is entered, so the clicks are
// always made from the root.
void TestPublicSpaceRights::pageAsMainAndSub()
{
    QFETCH(QString, who);
    QFETCH(bool, moreAtRoot);
    QFETCH(QStringList, folderPanel);
    QFETCH(bool, opensNone);
    QFETCH(bool, actsInRead);
    QFETCH(bool, createAtRoot);
    signIn(who);
    PublicSpaceChildPage *page = openPage(QStringLiteral("/homeshare"));
    QVERIFY(page);
    QCOMPARE(page->title(), QStringLiteral("公共空间"));
    FileListVModel *vmodel = page->baseVModel();
    QCOMPARE(page->listPage()->rows()->showsMore(0), moreAtRoot);
    // The "+" offers only what the NAS would carry out here; with nothing to offer there is none
    // (the accounts are not of the old family kind, whose folder entry once followed the rights).
    QVERIFY(!AccountAuthorityController::isOldAccount());
    const QList<BottomAction> writes{BottomAction::photo, BottomAction::video, BottomAction::file,
                                     BottomAction::folder};
    auto *add = page->findChild<QWidget *>(QStringLiteral("publicSpaceAdd"));
    QVERIFY(add);
    QCOMPARE(FileCreateMixin::entries(*vmodel), createAtRoot ? writes : QList<BottomAction>{});
    QCOMPARE(add->isVisibleTo(page), createAtRoot);

    // entries() is told the item but not the account, so its list may hold the rights entry for
    // either. Where the root shows no "more" button that entry is taken out before the comparison.
    QStringList titles;
    for (const auto &bundle : FileAuthorityOperationMx::entries(nasEntry(kRead, false))) titles << bundle.title;
    if (!moreAtRoot)
        titles.removeAll(QStringLiteral("访问权限设置"));
    QCOMPARE(titles, folderPanel);
    // A file has the download entry and no entry for access rights; a folder has it the other way
    // round. The list is the same for both accounts.
    QStringList fileTitles;
    for (const auto &bundle :
         FileAuthorityOperationMx::entries(nasEntry(QStringLiteral("/homeshare/家庭公约.txt"), true)))
        fileTitles << bundle.title;
    QCOMPARE(fileTitles, (QStringList{"下载", "移动", "重命名", "删除"}));

    // The folder without rights: the sub-account is refused and stays at the root.
    FileChildListItemWidget *rows = page->listPage()->rows();
    QSignalSpy handled(rows, &FileChildListItemWidget::itemHandled);
    // The handler is given the item directly, without a click on a row, so the outcome does not
    // depend on where the folder stands in the list.
    awaitVoid(rows->handleNasFileClick(nasEntry(kNone, false)));
    QCOMPARE(vmodel->directory().value_or(QString()) == kNone, opensNone);
    if (!opensNone)
        QCOMPARE(CommonToast::lastMessage(), QStringLiteral("您暂无该文件夹的权限，无法查看"));
    // Only an account that got in has to go back out; the other one never left the root.
    if (opensNone)
        awaitTask(page->handleExitDir(kNone));

    // In the read-only folder the "more" button shows, but only the main account gets the panel.
    awaitVoid(rows->handleNasFileClick(nasEntry(kRead, false)));
    QCOMPARE(vmodel->directory(), std::optional<QString>(kRead));
    QTRY_VERIFY(vmodel->count() > 0);
    QVERIFY(rows->showsMore(0));
    CommonToast::show(kSentinel);
    QSignalSpy panels(page->authority(), &FileAuthorityOperationMx::panelOpened);
    awaitVoid(page->authority()->moreTap(nasEntry(kRead + QStringLiteral("/春节合影.jpg"), true)));
    // No panel must open for the sub-account. Its refusal is the toast checked next, which the
    // sentinel set above keeps apart from the earlier message.
    QCOMPARE(panels.size(), actsInRead ? 1 : 0);
    if (!actsInRead)
        QCOMPARE(CommonToast::lastMessage(), QStringLiteral("您暂无该文件的操作权限"));
    m_window->screenshot(QStringLiteral("public_space_") + QString::fromLatin1(QTest::currentDataTag()));
    // Uploads and a new folder are offered where the account may write: not in a folder it may only read.
    QCOMPARE(FileCreateMixin::entries(*vmodel), actsInRead ? writes : QList<BottomAction>{});
    QCOMPARE(add->isVisibleTo(page), actsInRead);
    awaitTask(page->handleExitDir(kRead));
    awaitVoid(rows->handleNasFileClick(nasEntry(kFull, false)));
    QCOMPARE(vmodel->directory(), std::optional<QString>(kFull));
    // Both accounts may write in this folder, so no column of the table is needed.
    QCOMPARE(FileCreateMixin::entries(*vmodel), writes);
    QVERIFY(add->isVisibleTo(page));
    awaitTask(page->handleExitDir(kFull));
    // The button must follow the folder shown. After the read-write folder had made it visible, it
    // has to be gone again at the root for the sub-account.
    QCOMPARE(add->isVisibleTo(page), createAtRoot);
}

void TestPublicSpaceRights::rightsChange_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("right");
    // The sentinel as the expected toast means that a successful change shows no message.
    QTest::newRow("set to none") << kRead << kSentinel << "none";
    // Here the choice is refused with a message, and the right read back afterwards is still
    // "full".
    QTest::newRow("folder a sub-account made")
        << QStringLiteral("/homeshare/小雨的音乐") << QStringLiteral("暂不支持主账号对子账号创建的文件夹进行权限设置")
        << "full";
}

// Chooses "no rights" for the first account on the setting page, then checks three places: the
// right the fake NAS holds, the message, and the label on the page.
void TestPublicSpaceRights::rightsChange()
{
    QFETCH(QString, folder);
    QFETCH(QString, toast);
    QFETCH(QString, right);
    signIn(kMain);
    QObject owner;
    FileListVModel vmodel(QStringLiteral("/homeshare"), nastest::currentLogin());
    FileAuthorityOperationMx mx(&vmodel, &owner);
    const NasFile file = nasEntry(folder, false);
    AccountAuthorityController *controller = mx.controllerFor(file);
    // The spy is set up before the accounts are asked for, so the signal cannot slip by. The page
    // is built only after they have arrived.
    QSignalSpy fetched(controller, &AccountAuthorityController::authorityFetched);
    controller->fetchAccounts();
    QVERIFY(fetched.wait(20000));
    AccountAuthoritySettingWidget page(file);
    page.setParent(m_window->window.get());
    page.setGeometry(m_window->window->rect());
    page.show();
    QCOMPARE(findNamed<QLabel>(&page, "authorityFolderLine")->text(),
             QStringLiteral("访问对象：「") + file.name.value_or(QString()) + QStringLiteral("」文件夹"));
    // The first account row is taken to be kSub's, as it is this account's right that is read back
    // from the fake below.
    QTRY_VERIFY(page.findChild<QWidget *>(QStringLiteral("authorityAccount0")));
    QSignalSpy opened(&page, &AccountAuthoritySettingWidget::dialogOpened);
    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("authorityAccount0")), Qt::LeftButton);
    QCOMPARE(opened.size(), 1);
    DialogRoute *sheet = m_window->openedDialog();
    QVERIFY(sheet);
    // Set just before the choice, so that the last message can only come from the change itself.
    CommonToast::show(kSentinel);
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("authorityOptionnone")), Qt::LeftButton);
    // The sheet closes in both cases, also when the NAS has refused the change; the result is read
    // only after that.
    QTRY_VERIFY_WITH_TIMEOUT(!DialogRoute::top(m_window->window.get()), 20000);
    QCOMPARE(m_rights->right(folder, kSub), right);
    QCOMPARE(CommonToast::lastMessage(), toast);
    // The label is looked up anew at each try, so it may be rebuilt while the page takes in the
    // answer. After a refusal it has to show read and write as before.
    QTRY_COMPARE(page.findChild<QLabel *>(QStringLiteral("authorityAccountRight"))->text(),
                 right == QStringLiteral("none") ? QStringLiteral("无权限") : QStringLiteral("读写"));
}

// Checks the rule for repeated taps by itself, with the time in milliseconds passed in, so there
// is nothing to wait for. A tap is accepted when the same path had none accepted within the last
// 3,000 ms.
void TestPublicSpaceRights::redundantClick()
{
    FileChildListItemWidget rows(nullptr, nullptr);
    const QString a = QStringLiteral("/homeshare/a.jpg");
    // The first tap on a path is accepted and becomes the reference for the following ones.
    QVERIFY(!rows.isRedundentClick(a, 10000));
    QVERIFY(rows.isRedundentClick(a, 12999));   // 2,999 ms later: ignored
    QVERIFY(rows.isRedundentClick(a, 12999));   // an ignored tap does not move the reference
    QVERIFY(!rows.isRedundentClick(a, 13000));  // 3,000 ms after the accepted one
    QVERIFY(!rows.isRedundentClick(QStringLiteral("/homeshare/b.jpg"), 13001));  // another item has its own guard
    rows.resetClicks();
    // Only 2 ms after the tap accepted at 13,000, and accepted all the same: resetClicks() has
    // forgotten the earlier taps.
    QVERIFY(!rows.isRedundentClick(a, 13002));
}

namespace {
// A real tap on a row of a list, off its "more" button.
void tapListRow(QListView *view, int row)
{
    const QModelIndex index = view->model()->index(row, 0);
    // Brings the row into view first; the rectangle of a row outside the viewport would put the
    // click where no row can receive it.
    view->scrollTo(index);
    const QRect rect = view->visualRect(index);
    // A third of the way across the row, at half its height; in a row 360 wide that is 120 from
    // its left edge.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + rect.width() / 3, rect.center().y()));
}

// Counts the taps that reached the rows (accepted or not) and the items they handled, by path.
struct TapLog
{
    // Counted apart from the handled items, so a test can tell a tap that was ignored from one
    // that never reached a row: touches grows in the first case and handled in neither.
    int touches = 0;
    QStringList handled;

    // Puts itself in front of the rows' own touch callback and passes the call on. Both callbacks
    // hold a pointer to this object, so it must stay in place while the rows can be tapped.
    explicit TapLog(FileChildListItemWidget *rows)
    {
        // The old callback is copied into the lambda before the assignment replaces it; looked up
        // later instead, it would find the new one and call itself without end.
        rows->onTouch = [this, touch = rows->onTouch] {
            ++touches;
            if (touch)
                touch();
        };
        QObject::connect(rows, &FileChildListItemWidget::itemHandled, rows,
                         [this](const QString &path) { handled << path; });
    }
};
}  // namespace

// Entering a folder builds its rows anew: a file at the folder's row number opens at the first tap,
// however soon; a repeated tap on the same item within 3 s is still ignored. The main account's
// rights need no answer, so an accepted file tap is handled before the click returns.
void TestPublicSpaceRights::tapRightAfterEnteringAFolder()
{
    signIn(kMain);
    const QString folder = QStringLiteral("/homeshare/连点");
    // Files only, more than the shared space's root has rows: whichever row the folder has, the
    // same row inside shows a file.
    for (int i = 0; i < 8; ++i) {
        QFile photo(local(folder + QStringLiteral("/照片 %1.jpg").arg(i)));
        QVERIFY(QDir().mkpath(QFileInfo(photo).absolutePath()) && photo.open(QIODevice::WriteOnly));
    }
    PublicSpaceChildPage *page = openPage(QStringLiteral("/homeshare"));
    QVERIFY(page);
    FileListVModel *vmodel = page->baseVModel();
    QListView *view = page->listPage()->listView();
    FileChildListItemWidget *rows = page->listPage()->rows();
    qint64 now = 100000;
    // The rows read the test's clock, so the 3 seconds pass by adding to now. Only differences
    // count, not the starting value.
    rows->setClock([&now] { return now; });
    TapLog log(rows);
    int row = -1;
    // The folder's row is looked up by its path, so the test does not depend on how the root is
    // sorted.
    for (int i = 0; i < vmodel->count(); ++i)
        if (vmodel->getItem(i)->intactPath() == folder)
            row = i;
    QVERIFY(row >= 0);
    // Neither waiting for its first listing nor in the middle of one. The directory can change
    // before the new rows are in, so it is not enough on its own.
    const auto listed = [vmodel] {
        return vmodel->state() != RefreshState::init && vmodel->state() != RefreshState::loading;
    };
    // Taps the folder and waits until the directory, the 8 rows of the view and the state of the
    // listing all agree. The next tap then surely meets the new rows. The clock is left alone.
    const auto enterByTap = [&] {
        tapListRow(view, row);
        return QTest::qWaitFor(
            [&] { return vmodel->directory() == folder && view->model()->rowCount() == 8 && listed(); }, 20000);
    };
    QVERIFY(enterByTap());
    // Read only now, when the same row number stands for an item inside the folder.
    const QString file = vmodel->getItem(row)->intactPath().value_or(QString());
    QVERIFY2(file.endsWith(QStringLiteral(".jpg")), qPrintable(file));

    now += 400;
    tapListRow(view, row);
    QCOMPARE(log.touches, 2);
    QCOMPARE(log.handled.count(file), 1);  // the row the folder had: opened at once
    now += 400;
    tapListRow(view, row);
    QCOMPARE(log.touches, 3);
    QCOMPARE(log.handled.count(file), 1);  // the same item 400 ms later: ignored

    // Back at the root and into the folder again, within 3 s of the first taps on both.
    QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("publicSpaceBack")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(vmodel->directory() == QStringLiteral("/homeshare") && listed(), 20000);
    now += 400;
    // The folder was first tapped at 100,000 and is tapped again at 101,200. That is within the 3
    // seconds, so it opens only because going back has built the root's rows anew.
    QVERIFY(enterByTap());
    now += 400;
    tapListRow(view, row);
    // The file was accepted at 100,400 and is tapped at 101,600, again too soon for rows that had
    // been kept. This tap is the new reference for the two below.
    QCOMPARE(log.handled.count(file), 2);
    now += 2999;
    tapListRow(view, row);
    // At 104,599, which is 2,999 ms after the accepted tap: still ignored.
    QCOMPARE(log.handled.count(file), 2);
    now += 1;
    tapListRow(view, row);
    QCOMPARE(log.handled.count(file), 3);  // 3,000 ms after the accepted one
    // Seven taps arrived: two on the folder and five on the file. Of these, both folder taps and
    // three file taps were handled.
    QCOMPARE(log.touches, 7);
    QCOMPARE(log.handled.count(folder), 2);
}

// The search page's shared space rows take a new search's hits as rows built anew.
void TestPublicSpaceRights::tapRightAfterANewSearch()
{
    signIn(kMain);
    {
        // The block closes the file before the search looks for it.
        QFile photo(local(kFull + QStringLiteral("/寻物 照片.jpg")));
        QVERIFY(photo.open(QIODevice::WriteOnly));
    }
    auto *page = new FileFindPage(nastest::currentLogin(), QStringLiteral("/homeshare"), {}, m_window->window.get());
    // A failed check returns from the test at once; the guard deletes the page on that way out as
    // well.
    const auto closePage = qScopeGuard([page] { delete page; });
    page->setGeometry(m_window->window->rect());
    page->show();
    FileChildListItemWidget *rows = page->sharedRows();
    QVERIFY(rows);
    qint64 now = 100000;
    rows->setClock([&now] { return now; });
    TapLog log(rows);
    const QString hit = kFull + QStringLiteral("/寻物 照片.jpg");
    // True only when the search gave exactly one hit, the kinds of the hits have come in and the
    // list is visible. A tap made sooner might meet no row.
    const auto search = [&] {
        page->controller()->setKey(QStringLiteral("寻物 照片"));
        awaitVoid(page->controller()->doSearch());
        return page->controller()->state() == FindState::success && page->controller()->count() == 1 &&
               QTest::qWaitFor([&] { return !page->listingPending() && page->listView()->isVisible(); }, 20000);
    };
    QVERIFY(search());
    tapListRow(page->listView(), 0);
    QCOMPARE(log.handled.count(hit), 1);
    now += 400;
    tapListRow(page->listView(), 0);
    QCOMPARE(log.handled.count(hit), 1);  // a repeated tap on the same hit
    // The new search runs with the clock at 100,400 and the next tap comes at 100,800. That is
    // only 800 ms after the accepted one, so it is handled just because the hits were set anew.
    QVERIFY(search());
    now += 400;
    tapListRow(page->listView(), 0);
    QCOMPARE(log.handled.count(hit), 2);  // the same hit found again by a new search
    QCOMPARE(log.touches, 3);
}

// A large folder's first page holds 1,000 rows; going down and back puts the list where it was,
// and the offset of the folder left is forgotten.
void TestPublicSpaceRights::largePageKeepsOffsets()
{
    signIn(kMain);
    const QString big = kFull + QStringLiteral("/大文件夹");
    QDir().mkpath(local(big + QStringLiteral("/子目录")));
    // With the subfolder that makes 1,201 entries, more than one page of 1,000 holds. The numbers
    // are padded to four digits, from f0000.txt to f1199.txt.
    for (int i = 0; i < 1200; ++i) {
        QFile f(local(big + QStringLiteral("/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    PublicSpaceChildPage *page = openPage(big, QVariantMap{{QStringLiteral("largePage"), true}});
    QVERIFY(page);
    QCOMPARE(page->title(), QStringLiteral("大文件夹"));
    // One page of 1,000 rows, "." and ".." among them, instead of the plain 102.
    QCOMPARE(page->baseVModel()->count(), 998);
    QScrollBar *bar = page->listPage()->listView()->verticalScrollBar();
    // The bar's range grows when the rows have been laid out. Set before that, 5000 would be cut
    // down to the maximum of the moment and another offset would be remembered.
    QTRY_VERIFY(bar->maximum() > 5000);
    bar->setValue(5000);
    FileChildListItemWidget *rows = page->listPage()->rows();
    // Entering the subfolder is what stores the parent's offset, under the parent's path, as the
    // next checks show.
    awaitVoid(rows->handleNasFileClick(nasEntry(big + QStringLiteral("/子目录"), false)));
    QCOMPARE(page->title(), QStringLiteral("子目录"));
    QCOMPARE(page->offsets().offsets().value(big), 5000);
    QVERIFY(awaitTask(page->handleExitDir(big + QStringLiteral("/子目录"))));
    // Waited for, because the position can be put back only when the parent's rows are there
    // again.
    QTRY_COMPARE(bar->value(), 5000);
    QVERIFY(!page->offsets().offsets().contains(big + QStringLiteral("/子目录")));
    // Leaving the only folder of a page opened deeper closes it.
    QVERIFY(awaitTask(page->handleWindowPop()));
}

// The name dialog's rules, through the real dialog and prompt over the fake NAS.
void TestPublicSpaceRights::renameRules_data()
{
    // The last column tells whether a rename reached the NAS. It separates the names settled in
    // the client from those the NAS had to decide.
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("prompt");  // "" none expected, else the button pressed
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("nameAfter");
    QTest::addColumn<bool>("sent");
    // Reported as a success without asking the NAS. The message also differs from the one shown
    // after a real rename.
    QTest::newRow("same name") << true << "a.jpg"
                               << ""
                               << "重命名成功"
                               << "a.jpg" << false;
    // What follows the last dot counts as a suffix, here .05, and a folder may not have one. The
    // name is turned down before anything is sent.
    QTest::newRow("folder with a suffix") << false << "2024.05"
                                          << ""
                                          << "目录不能命名为以.05为后缀的文件"
                                          << "相册" << false;
    // Cancelling shows no message, so the sentinel stays, and the file keeps its name.
    QTest::newRow("suffix change cancelled") << true << "a.png"
                                             << "promptCancel" << kSentinel << "a.jpg" << false;
    // jpg and JPG differ in case only, and the question about the file type is asked all the same.
    QTest::newRow("suffix case is a change") << true << "a.JPG"
                                             << "promptConfirm"
                                             << "重命名文件成功"
                                             << "a.JPG" << true;
    QTest::newRow("plain rename") << true << "b.jpg"
                                  << ""
                                  << "重命名文件成功"
                                  << "b.jpg" << true;
    // Sent, because it is the NAS that knows the name is in use; the file then keeps its old one.
    QTest::newRow("name taken") << true << "taken.jpg"
                                << ""
                                << "文件已存在"
                                << "a.jpg" << true;
}

// Types the name into the real dialog, presses a button of the second prompt if the row expects
// one, and then checks the message, the disk, whether the NAS was asked, and whether the dialog is
// still open.
void TestPublicSpaceRights::renameRules()
{
    QFETCH(bool, isFile);
    QFETCH(QString, newName);
    QFETCH(QString, prompt);
    QFETCH(QString, toast);
    QFETCH(QString, nameAfter);
    QFETCH(bool, sent);
    signIn(kMain);
    // Opening for writing makes an empty file, and the temporary QFile closes it at the end of the
    // statement.
    QVERIFY(QFile(local(kFull + QStringLiteral("/a.jpg"))).open(QIODevice::WriteOnly));
    QVERIFY(QFile(local(kFull + QStringLiteral("/taken.jpg"))).open(QIODevice::WriteOnly));
    QDir().mkpath(local(kFull + QStringLiteral("/相册")));
    FileListVModel vmodel(kFull, nastest::currentLogin());
    const QString oldName = isFile ? QStringLiteral("a.jpg") : QStringLiteral("相册");
    const NasFile file = nasEntry(kFull + QLatin1Char('/') + oldName, isFile);
    CommonToast::show(kSentinel);
    // The log also holds calls made earlier, so the number of renames is noted here and compared
    // afterwards.
    const int renamesBefore = int(m_fx->disk.methodLog().filter(QStringLiteral("rename")).size());
    // Not waited for at this point: the operation cannot end before the dialog it opens has been
    // answered below.
    auto running = renameFiles({SelectItem<NasFile>{false, file}}, &vmodel).then([] {});
    DialogRoute *dialog = m_window->openedDialog();
    QVERIFY(dialog);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("inputField"));
    QVERIFY(field);
    field->setText(newName);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("inputConfirm")), Qt::LeftButton);
    if (!prompt.isEmpty()) {
        // The name dialog is a route of the same kind, so a route on top is not enough; it must be
        // the one that holds the prompt's title.
        QTRY_VERIFY(DialogRoute::top(m_window->window.get()) &&
                    DialogRoute::top(m_window->window.get())->findChild<QWidget *>(QStringLiteral("promptTitle")));
        DialogRoute *asking = m_window->openedDialog();
        QCOMPARE(asking->findChild<QLabel *>(QStringLiteral("promptTitle"))->text(),
                 QStringLiteral("确认更改文件类型吗？"));
        // The column holds the object name of the button to press, so the table decides between
        // going on and changing one's mind.
        QTest::mouseClick(asking->findChild<QWidget *>(prompt), Qt::LeftButton);
    }
    QTRY_COMPARE_WITH_TIMEOUT(CommonToast::lastMessage(), toast, 20000);
    QTRY_VERIFY(QFileInfo::exists(local(kFull + QLatin1Char('/') + nameAfter)));
    // True when at least one more call with "rename" in its name has reached the fake disk than
    // before.
    QCOMPARE(int(m_fx->disk.methodLog().filter(QStringLiteral("rename")).size()) > renamesBefore, sent);
    // A refusal the user can correct keeps the dialog; success and a change of mind close it.
    const bool keeps =
        toast != QStringLiteral("重命名成功") && toast != QStringLiteral("重命名文件成功") && toast != kSentinel;
    QTRY_COMPARE(DialogRoute::top(m_window->window.get()) != nullptr, keeps);
    if (keeps)
        DialogRoute::top(m_window->window.get())->pop();
}

void TestPublicSpaceRights::deleteOneItem()
{
    signIn(kMain);
    // Made before the page opens, so the file is among the rows counted below.
    QVERIFY(QFile(local(kFull + QStringLiteral("/gone.txt"))).open(QIODevice::WriteOnly));
    PublicSpaceChildPage *page = openPage(kFull);
    QVERIFY(page);
    const int before = page->baseVModel()->count();
    // Works on the page's own model, which lets the last check see the row leave the list that is
    // shown. The call stays open until the prompt is answered.
    auto running = deleteFiles({SelectItem<NasFile>{false, nasEntry(kFull + QStringLiteral("/gone.txt"), true)}},
                               page->baseVModel())
                       .then([] {});
    DialogRoute *asking = m_window->openedDialog();
    QVERIFY(asking);
    QCOMPARE(asking->findChild<QLabel *>(QStringLiteral("promptTitle"))->text(),
             QStringLiteral("确定要删除选中的文件吗？"));
    QTest::mouseClick(asking->findChild<QWidget *>(QStringLiteral("promptConfirm")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(CommonToast::lastMessage(), QStringLiteral("删除文件成功"), 20000);
    QVERIFY(!QFile::exists(local(kFull + QStringLiteral("/gone.txt"))));
    // Waited for after the message, as the list may catch up with the deletion a little later.
    QTRY_COMPARE(page->baseVModel()->count(), before - 1);
}

// The menu's new folder: made where the rights allow it; where they do not, the NAS refuses and
// the dialog stays with the name typed.
void TestPublicSpaceRights::newFolder_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("made");
    QTest::newRow("main at the root") << kMain << "/homeshare" << true;
    QTest::newRow("sub in a full folder") << kSub << kFull << true;
    QTest::newRow("sub at the root") << kSub << "/homeshare" << false;
}

// Goes the whole way from the menu over the dialog to the NAS. The outcome is read from the disk
// first, then from the message, and last from the list or from the dialog that stayed.
void TestPublicSpaceRights::newFolder()
{
    QFETCH(QString, who);
    QFETCH(QString, folder);
    QFETCH(bool, made);
    signIn(who);
    PublicSpaceChildPage *page = openPage(folder);
    QVERIFY(page);
    FileListBottomMx *menu = page->creator()->menu();
    QSignalSpy opened(menu, &FileListBottomMx::createFolderDialogOpened);
    QSignalSpy done(menu, &FileListBottomMx::createFolderDone);
    menu->createFolder();
    // Checked without waiting: the dialog must have been opened by the time createFolder()
    // returns.
    QCOMPARE(opened.size(), 1);
    DialogRoute *dialog = m_window->openedDialog();
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>(QStringLiteral("inputField"))->setText(QStringLiteral("新相册"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("inputConfirm")), Qt::LeftButton);
    // wait() only hears signals that come after it is called. If the folder was done during the
    // click, the second half of the condition finds the signal already recorded.
    QVERIFY(done.wait(20000) || !done.isEmpty());
    QCOMPARE(QFileInfo(local(folder + QStringLiteral("/新相册"))).isDir(), made);
    if (made) {
        QCOMPARE(CommonToast::lastMessage(), QStringLiteral("创建目录成功"));
        // Looks for the new name among the model's items and not for a higher count, so a row that
        // came for another reason does not pass.
        const auto listed = [page] {
            const QList<SelectItem<NasFile>> items = page->baseVModel()->fileItems();
            return std::any_of(items.cbegin(), items.cend(),
                               [](const auto &e) { return e.item.name == QStringLiteral("新相册"); });
        };
        QTRY_VERIFY(listed());
    } else {
        QCOMPARE(CommonToast::lastMessage(), QStringLiteral("无权限"));
        QVERIFY(DialogRoute::top(m_window->window.get()));
        // The refused dialog stays open for another try, so the test closes it itself.
        DialogRoute::top(m_window->window.get())->pop();
    }
}

// A system back that would close the page while a move runs keeps it: closing would end the move.
void TestPublicSpaceRights::backKeepsRunningMove()
{
    signIn(kMain);
    QDir().mkpath(local(kFull + QStringLiteral("/box")));
    PublicSpaceChildPage *page = openPage(QStringLiteral("/homeshare"));
    QVERIFY(page);
    // The move's first answer waits behind the gate, so the move is under way while back is asked.
    auto gate = std::make_shared<testsupport::AnswerGate>();
    // Set only after the page has opened. Its listing uses the same address, and a gate put up
    // earlier would hold that answer back as well.
    m_fx->op.control().holdAnswers(QStringLiteral("/nas/rd_center/data/get"), gate);
    auto running =
        page->baseVModel()->batchMoveFiles({nasEntry(kFull + QStringLiteral("/box"), false)}, kRead).then([](bool) {});
    QTRY_VERIFY(page->baseVModel()->isMoving());
    // False means that the page stays; the true at the end of the test is the same question asked
    // with no move running.
    QVERIFY(!awaitTask(page->handleWindowPop()));
    QCOMPARE(CommonToast::lastMessage(), QStringLiteral("文件移动中，请稍后"));
    gate->open();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(local(kRead + QStringLiteral("/box"))).isDir(), 20000);
    // Back is refused as long as the model reports a move. The record is therefore emptied, and
    // the model is seen to report none, before the question is asked again.
    page->baseVModel()->fileMovement()->clear();
    QTRY_VERIFY(!page->baseVModel()->isMoving());
    QVERIFY(awaitTask(page->handleWindowPop()));
}

// With the camera recordings on, a sub-account at the root keeps a "+" for them alone: one tile of
// the four-column size, in the middle of the sheet.
void TestPublicSpaceRights::subMenuHoldsOnlyTheRecordings()
{
    signIn(kSub);
    // The configuration is shared by the whole process. The guard puts the old one back even if a
    // check fails, so the tests that follow do not see the added feature.
    const std::optional<AreaConfig> before = AreaLbsManager::instance().config;
    const auto restore = qScopeGuard([before] { AreaLbsManager::instance().config = before; });
    AreaConfig config = before.value_or(AreaConfig());
    config.featureList << QStringLiteral("cloud_review");
    // In place before the page is opened, so the page finds the feature from the start.
    AreaLbsManager::instance().config = config;
    QVERIFY(!AreaLbsManager::instance().isChongqing());
    PublicSpaceChildPage *page = openPage(QStringLiteral("/homeshare"));
    QVERIFY(page);
    auto *add = page->findChild<QWidget *>(QStringLiteral("publicSpaceAdd"));
    QVERIFY(add && add->isVisibleTo(page));
    QTest::mouseClick(add, Qt::LeftButton);
    QWidget *panel = nullptr;
    QTRY_VERIFY((panel = m_window->window->findChild<QWidget *>(QStringLiteral("transferPanel"))));
    // The panel exists before its opening movement has ended, so the geometry is measured only at
    // full progress.
    QTRY_VERIFY(m_window->openedDialog() && m_window->openedDialog()->progress() >= 1.0);
    // Takes the children whose object name begins with "bottomAction"; the one tile left is then
    // identified by the number at the end of its name.
    const QList<QWidget *> tiles = panel->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^bottomAction")));
    QCOMPARE(tiles.size(), 1);
    QCOMPARE(tiles.first()->objectName(), QStringLiteral("bottomAction%1").arg(int(BottomAction::halvoKeep)));
    // A quarter of the width between the two side margins of 30_w. In a window 390 wide with 30_w
    // equal to 30 that would be (390 - 60) / 4 = 82 in whole numbers.
    QCOMPARE(tiles.first()->width(), (m_window->window->width() - 2 * 30_w) / 4);
    // Mapped into the panel, because a tile's own position counts from its direct parent, which
    // may be a container inside the panel.
    const QRect placed(tiles.first()->mapTo(panel, QPoint()), tiles.first()->size());
    // One pixel either way is allowed, since halving an odd width rounds.
    QVERIFY(qAbs(placed.center().x() - panel->width() / 2) <= 1);
    m_window->openedDialog()->pop();
    // The dialog takes time to close; the test ends only when it is gone, so cleanup() does not
    // meet one that is still moving.
    m_window->awaitClosedDialogs();
}

void TestPublicSpaceRights::addButtonSitsAsOnTheFolderPages()
{
    signIn(kMain);
    PublicSpaceChildPage *page = openPage(QStringLiteral("/homeshare"));
    QVERIFY(page);
    auto *add = page->findChild<QWidget *>(QStringLiteral("publicSpaceAdd"));
    QVERIFY(add && add->isVisibleTo(page));
    // As on the folder page: 16 in from the right, 16 + 10 (h) above the bottom of the list.
    QCOMPARE(page->width() - add->geometry().right() - 1, 16);
    // bottom() is the last row of pixels inside the button, hence the extra 1. With a page 800
    // high and a last row at 773, the gap is 800 - 773 - 1 = 26. The check for the right edge
    // counts in the same way.
    QCOMPARE(page->height() - add->geometry().bottom() - 1, 16 + 10_h);
}

namespace {
// The entries of the open operations panel, in order.
QStringList panelTitles(QWidget *window)
{
    QStringList titles;
    // Without an open panel the list is empty, which matches none of the entries the tests expect.
    auto *panel = window->findChild<QWidget *>(QStringLiteral("moreItemPanel"));
    if (!panel)
        return titles;
    // The pattern wants a number right after "moreItem" and nothing behind it, so other objects
    // whose names merely begin alike are left out. Labels without text are passed over.
    for (QWidget *item : panel->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^moreItem\\d+$"))))
        for (QLabel *label : item->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                titles << label->text();
    return titles;
}
}  // namespace

// Hits of a search inside the shared space are the shared space's own rows: the "more" button and
// its panel follow each hit's folder and the account's right there.
void TestPublicSpaceRights::searchHitsUseTheSharedSpaceRows_data()
{
    // The folder's right decides for the sub-account only: the main account acts in both folders.
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("acts");
    QTest::newRow("main, read-only folder") << kMain << kRead << true;
    QTest::newRow("main, read-write folder") << kMain << kFull << true;
    QTest::newRow("sub, read-only folder") << kSub << kRead << false;
    QTest::newRow("sub, read-write folder") << kSub << kFull << true;
}

// Makes three hits: a file and a folder inside the row's folder, and a folder right in the shared
// space. It then taps the "more" button of each, because each of the three follows a rule of its
// own.
void TestPublicSpaceRights::searchHitsUseTheSharedSpaceRows()
{
    QFETCH(QString, who);
    QFETCH(QString, folder);
    QFETCH(bool, acts);
    signIn(who);
    {
        QFile list(local(folder + QStringLiteral("/寻物 清单.txt")));
        // The block around it closes the file, so its content is on the disk before the search
        // runs.
        QVERIFY(list.open(QIODevice::WriteOnly) && list.write("x") == 1);
    }
    QDir().mkpath(local(folder + QStringLiteral("/寻物 相册")));
    QDir().mkpath(local(QStringLiteral("/homeshare/寻物 根目录")));
    auto *page = new FileFindPage(nastest::currentLogin(), QStringLiteral("/homeshare"), {}, m_window->window.get());
    page->setGeometry(m_window->window->rect());
    page->show();
    QVERIFY(page->sharedRows());
    // The shared rows are also what draws the list, so the clicks on the view further down are
    // handled by the object that is asked about its buttons.
    QCOMPARE(page->listView()->itemDelegate(), page->sharedRows());
    page->controller()->setKey(QStringLiteral("寻物"));
    awaitVoid(page->controller()->doSearch());
    QCOMPARE(page->controller()->state(), FindState::success);
    // The hits' kinds come after them.
    QTRY_VERIFY_WITH_TIMEOUT(!page->listingPending(), 20000);
    QStringList found;
    for (const auto &entry : page->controller()->results()) found << entry.item.intactFilePath().value_or(QString());
    // Both lists are sorted, as the order in which the NAS returns its hits is not what is checked
    // here.
    found.sort();
    QStringList expected{QStringLiteral("/homeshare/寻物 根目录"), folder + QStringLiteral("/寻物 清单.txt"),
                         folder + QStringLiteral("/寻物 相册")};
    expected.sort();
    QCOMPARE(found, expected);
    QTRY_VERIFY(page->listView()->isVisible());
    m_window->screenshot(QStringLiteral("find_shared_space_") + QString::fromLatin1(QTest::currentDataTag()));

    QListView *view = page->listView();
    FileChildListItemWidget *rows = page->sharedRows();
    // The index in the results is used as the row of the view as well. -1 means no such hit, and
    // that is ruled out before the indexes are used.
    const auto rowOf = [page](const QString &name) {
        const auto &results = page->controller()->results();
        for (int i = 0; i < results.size(); ++i)
            if (results.at(i).item.filename == name)
                return i;
        return -1;
    };
    // A real tap on a row's "more" button: the panel's entries, or the refusal.
    const auto tapMore = [&](int row) -> QStringList {
        CommonToast::show(kSentinel);
        QSignalSpy panels(page->authority(), &FileAuthorityOperationMx::panelOpened);
        const QRect more = rows->moreRect(view->visualRect(view->model()->index(row, 0)));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, more.center());
        // Waits for either outcome, a panel or a new message. If neither comes, the text returned
        // makes the comparison fail with something readable.
        if (!QTest::qWaitFor([&] { return !panels.isEmpty() || CommonToast::lastMessage() != kSentinel; }, 20000))
            return {QStringLiteral("<nothing>")};
        if (panels.isEmpty())
            return {CommonToast::lastMessage()};
        DialogRoute *route = m_window->openedDialog();
        // Read while the panel is still open, since closing it below takes the entries away.
        const QStringList titles = panelTitles(m_window->window.get());
        if (route)
            route->pop();
        // A panel that is still closing could catch the next click, which is meant for the list.
        m_window->awaitClosedDialogs();
        return titles;
    };

    const int file = rowOf(QStringLiteral("寻物 清单.txt"));
    const int inner = rowOf(QStringLiteral("寻物 相册"));
    const int top = rowOf(QStringLiteral("寻物 根目录"));
    QVERIFY(file >= 0 && inner >= 0 && top >= 0);
    QVERIFY(!page->controller()->results().at(file).item.isFolder);
    QVERIFY(page->controller()->results().at(inner).item.isFolder);
    // The button shows in both folders and for both accounts, even where the sub-account may only
    // read. The refusal comes with the tap, as on the folder page.
    QVERIFY(rows->showsMore(file));
    QVERIFY(rows->showsMore(inner));
    const QStringList refused{QStringLiteral("您暂无该文件的操作权限")};
    const QStringList filePanel{QStringLiteral("下载"), QStringLiteral("移动"), QStringLiteral("重命名"),
                                QStringLiteral("删除")};
    const QStringList folderPanel{QStringLiteral("移动"), QStringLiteral("重命名"), QStringLiteral("删除")};
    QCOMPARE(tapMore(file), acts ? filePanel : refused);
    // A folder is refused with a text of its own, different from the one for a file.
    QCOMPARE(tapMore(inner), acts ? folderPanel : QStringList{QStringLiteral("您暂无该文件夹的操作权限")});
    // A folder right in the shared space: only the main account has its button, with the rights entry.
    QCOMPARE(rows->showsMore(top), who == kMain);
    // The sub-account has no button on this row, so there is nothing to tap. For the main account
    // the rights entry stands in front of the usual folder entries.
    if (who == kMain)
        QCOMPARE(tapMore(top), QStringList{QStringLiteral("访问权限设置")} + folderPanel);
    delete page;
}

QTEST_MAIN(TestPublicSpaceRights)
#include "tst_public_space_rights.moc"
