/*
 * Hands the gallery its scenes of the web view, the PC introduction page, the permission page and
 * the feedback page. Web scenes load from one shared set of fake pages, and those that expect an
 * outcome block in waitForLoad until the load has succeeded or failed. The permission service is a
 * singleton whose state carries over from scene to scene, so a scene that depends on it sets it
 * before building its page.
 */
#include "web_page_scenes.h"

#include "tests/support/fake_web_pages.h"
#include <settings/internal/feedback_page.h>
#include <settings/internal/permission_manage_widget.h>
#include <settings/internal/permission_widget.h>
#include <vmodel/web_view_vmodel.h>
#include <webview/common_web_view.h>
#include <webview/internal/nas_pc_introduce_page.h>

#include <platform/permission/permission_service.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <memory>

namespace {
// Built on first use and kept until the program ends, so its addresses stay good for pages that
// outlast their builder.
testsupport::FakeWebPages &pages()
{
    static testsupport::FakeWebPages s_pages;
    return s_pages;
}

// Gives the window its one layout, without margins, so the added page covers it from edge to edge
// and is owned by it. Call it once per window, since Qt does not install a second layout over the
// first.
QVBoxLayout *fill(QWidget *window)
{
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

// The page once its load has ended one way or the other.
void waitForLoad(CommonWebView *page)
{
    (void)QTest::qWaitFor(
        [page] {
            // Failure ends the wait as well as success, so the error scenes don't sit out the 30
            // seconds. A timeout is ignored and the page is shown as it stands.
            return page->viewModel()->loadState() == LoadState::success ||
                   page->viewModel()->loadState() == LoadState::error;
        },
        30000);
}
}  // namespace

void addWebPageScenes(const AddScene &add)
{
    add(
        QStringLiteral("web_view_page"),
        [](QWidget *window) {
            auto *page =
                new CommonWebView(pages().url(testsupport::FakeWebPages::kLicense), QStringLiteral("授权协议"));
            fill(window)->addWidget(page);
            waitForLoad(page);
        },
        1500, false);
    add(
        QStringLiteral("web_view_print_bridge"),
        [](QWidget *window) {
            // The channel names go in through the constructor, before the page starts to load.
            // This view gets no title.
            JavascriptOpts opts;
            opts.channels = QStringList{QStringLiteral("nasPrintChannel")};
            auto *page = new CommonWebView(pages().url(testsupport::FakeWebPages::kBridgePage), std::nullopt, opts);
            fill(window)->addWidget(page);
            waitForLoad(page);
        },
        1500, false);
    add(
        QStringLiteral("web_view_cover"),
        [](QWidget *window) {
            // A page that never answers: the cover stays until the first page starts.
            auto *page = new CommonWebView(pages().url(testsupport::FakeWebPages::kHang), QStringLiteral("容量购买"));
            // There is no waitForLoad here: a page that never answers reaches neither success nor
            // error, and the wait would use up its full 30 seconds.
            fill(window)->addWidget(page);
        },
        300, false);
    add(
        QStringLiteral("web_view_error"),
        [](QWidget *window) {
            // The load is expected to end in error, which waitForLoad accepts as an end.
            auto *page = new CommonWebView(pages().url(testsupport::FakeWebPages::kDrop), QStringLiteral("容量购买"));
            fill(window)->addWidget(page);
            waitForLoad(page);
        },
        600, false);
    add(
        QStringLiteral("web_view_refused"),
        [](QWidget *window) {
            // Nothing listens on port 1: the connection is refused at once.
            auto *page = new CommonWebView(QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("容量购买"));
            fill(window)->addWidget(page);
            waitForLoad(page);
        },
        600, false);
    add(
        QStringLiteral("pc_introduce_page"),
        [](QWidget *window) {
            // Set before the page is built, so that the page can read it. The variable stays set
            // in this process after the scene.
            qputenv("NAS_PC_INTRODUCE_URL",
                    (pages().url(testsupport::FakeWebPages::kQuickUse) + QStringLiteral("#/quickUse")).toUtf8());
            auto *page = new NasPCIntroducePage();
            fill(window)->addWidget(page);
            (void)QTest::qWaitFor(
                [page] {
                    // Until the document's own title arrives, a web view's title can be empty or
                    // just the address. Waiting for something else shows that the document has
                    // been read.
                    return !page->webView()->title().isEmpty() &&
                           !page->webView()->title().startsWith(QStringLiteral("http"));
                },
                30000);
        },
        1500, false);
    add(
        QStringLiteral("permission_page"),
        [](QWidget *window) {
            // The status is set before the widget exists, so its first look already finds photos
            // granted.
            platform::PermissionService::instance().setCurrentStatus(platform::Permission::photos,
                                                                     platform::PermissionStatus::granted);
            fill(window)->addWidget(new PermissionManageWidget());
        },
        200, false);
    add(
        QStringLiteral("permission_page_denied_detail"),
        [](QWidget *window) {
            platform::PermissionService::instance().setCurrentStatus(platform::Permission::photos,
                                                                     platform::PermissionStatus::denied);
            // Answers are held back before the click below, so a request it raises stays open
            // while the scene is shown. The hold lies in the singleton and outlasts this builder;
            // the next scene calls reset() first.
            platform::PermissionService::instance().setHoldAnswers(true);
            auto *page = new PermissionManageWidget();
            fill(window)->addWidget(page);
            (void)QTest::qWaitFor(
                [page] { return page->findChild<PermissionWidget *>(QStringLiteral("permissionRow")); });
            // Looked up again because the wait only reports whether a row has turned up, not which
            // one.
            auto *row = page->findChild<PermissionWidget *>(QStringLiteral("permissionRow"));
            // Clicks near the left edge at half height, so a row 60 high is hit at (40, 30).
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
        },
        200, false);
    add(
        QStringLiteral("feedback_page"),
        [](QWidget *window) {
            // Drops what the permission scenes before this one left in the service.
            platform::PermissionService::instance().reset();
            fill(window)->addWidget(new FeedbackPage([](QString) -> QCoro::Task<bool> { co_return true; }));
        },
        200, false);
    add(
        QStringLiteral("feedback_page_typed"),
        [](QWidget *window) {
            auto *page = new FeedbackPage([](QString) -> QCoro::Task<bool> { co_return true; });
            fill(window)->addWidget(page);
            // The last visible character is a thumb plus a skin tone, which takes four UTF-16
            // units in a QString. It shows how the input draws and counts such text.
            page->input()->setPlainText(
                QStringLiteral("上传照片时一直停在 99%，重新打开应用后也没有继续，"
                               "麻烦看一下是什么原因👍🏽"));
        },
        200, false);
}
