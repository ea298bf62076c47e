// The cloud-disk copy sheet and the copy records page over the fake operator's cloud-disk
// service: the sheet at the root and one folder down, and the records page with every status and
// empty.

#include "tests/clone/clone_fixture.h"
#include "tests/gallery/gallery_scene.h"

#include <account/auth_services.h>
#include <clone/page/clone_list_page.h>
#include <clone/widget/clone_file_widget.h>
#include <clone_data/view_model/clone_file_view_model.h>
#include <widget/loading/custom_loading.h>

#include <kit/completion.h>

#include <QTest>

#include <memory>

namespace {

// Lives from a scene's build to its teardown.
struct CloneWorld
{
    // Holds the fake cloud disk that the constructor fills, so the folders exist before a sheet
    // asks for its first listing.
    CloneFixture fx;
    CloneWorld()
    {
        fx.cloud.addFolder({QStringLiteral("13"), QStringLiteral("0"),
                            QStringLiteral("工作资料与项目归档（2024 年度）"), QStringLiteral("2024-04-28 09:15:00")});
        // This folder lies in folder 11, which the folder scene opens. That scene waits for two
        // entries there, and this is one of them.
        fx.cloud.addFolder({QStringLiteral("22"), QStringLiteral("11"), QStringLiteral("发票"),
                            QStringLiteral("2024-05-02 15:00:00")});
    }
};

// Emptied by endClone between scenes. An assignment over a live world would build the new fixture
// before the old one is destroyed, with both alive for a moment.
std::unique_ptr<CloneWorld> g_clone;

void endClone()
{
    g_clone.reset();
}

// Opens the sheet over the world already made and waits until it shows what ready says.
CloneFileWidget *openSheetUntil(QWidget *window, std::function<bool(CloneFileWidget *)> ready)
{
    NasFile file;
    file.path = QStringLiteral("/文档");
    file.name = QStringLiteral("年度报告 2024.pdf");
    file.size = 2450000;
    file.isFile = true;
    // The task is not awaited, because the scene needs the sheet on screen and not the choice made
    // in it.
    auto running = CloneFileWidget::openTransferSelector(window, nastest::currentLogin(), {file}).then([] {});
    CloneFileWidget *sheet = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // Looked up again at each poll, since the sheet may not exist yet when the wait
            // starts.
            sheet = window->findChild<CloneFileWidget *>();
            return sheet && ready(sheet);
        },
        20000);
    // Null if no sheet appeared within 20 seconds, and possibly not ready if the wait ran out, so
    // a caller that goes on to use it has to check.
    return sheet;
}

// Ready means the listing has finished and the loading overlay is gone; an overlay still up would
// cover the sheet in the picture.
CloneFileWidget *openSheet(QWidget *window)
{
    g_clone = std::make_unique<CloneWorld>();
    return openSheetUntil(window, [](CloneFileWidget *sheet) {
        return sheet->vmodel()->state() == RefreshState::finish && !CustomLoading::isShow();
    });
}

// The host is still asking the user for the token code: the sheet waits visibly.
void waitingSheet(QWidget *window)
{
    g_clone = std::make_unique<CloneWorld>();
    // Nothing completes this, so the request stays pending. It is static because the waiting
    // coroutine can outlast this function and even the world.
    static kit::Completion<std::optional<QString>> never;
    // Installed after the world is made, so nothing the fixture sets up can replace it, and before
    // the sheet opens and asks.
    AuthServices::instance().requestTokenCode = [] { return never.wait(); };
    openSheetUntil(window, [](CloneFileWidget *sheet) {
        return sheet->vmodel()->listing() == CloneFileViewModel::Listing::waiting;
    });
}

// The host gave no code: the sheet says so, not that the folder is empty.
void refusedSheet(QWidget *window)
{
    g_clone = std::make_unique<CloneWorld>();
    // Has to be set before the sheet opens, as the sheet asks for the code while it loads.
    g_clone->fx.hostCode = std::nullopt;
    openSheetUntil(window, [](CloneFileWidget *sheet) {
        return sheet->vmodel()->listing() == CloneFileViewModel::Listing::tokenRefused && !CustomLoading::isShow();
    });
}

// Records are added before the page is made, so its first load finds them. Without them the same
// path gives the empty page.
void recordsPage(QWidget *window, bool withRecords)
{
    g_clone = std::make_unique<CloneWorld>();
    if (withRecords) {
        // The statuses run from 1 to 5, with 3 on two rows: once with a long name and a large
        // size, once with a short name and 1200 bytes.
        const struct
        {
            const char *name;
            qint64 size;
            int status;
        } rows[] = {{"年度报告 2024.pdf", 2450000, 2},
                    {"家庭合影.jpg", 3200000, 1},
                    {"旅行视频 - 海边日落与城市夜景合集.mp4", 185000000, 3},
                    {"会议录音.mp3", 18500000, 4},
                    {"shopping list.txt", 1200, 3},
                    {"旧资料.zip", 52000000, 5}};
        for (const auto &r : rows) {
            testsupport::FakeCloneRecord rec;
            rec.fileName = QString::fromUtf8(r.name);
            rec.localPath = QStringLiteral("/文档/");
            rec.remotePath = QStringLiteral("/我的文档/") + rec.fileName;
            rec.fileSize = r.size;
            rec.status = r.status;
            g_clone->fx.cloud.addRecord(rec);
        }
    }
    auto *page = new CloneListPage(nastest::currentLogin(), {}, window);
    page->setGeometry(window->rect());
    page->show();
    // Shared with the slot, which stays connected for the page's lifetime: a refresh after this
    // function has returned still writes to a live flag.
    auto done = std::make_shared<bool>(false);
    QObject::connect(page, &CloneListPage::refreshed, page, [done] { *done = true; });
    (void)QTest::qWaitFor([done] { return *done; }, 20000);
}

}  // namespace

// Sheets are drawn over the sample page and pass true for it; the records page covers the whole
// window and passes false.
QList<Scene> cloneScenes()
{
    QList<Scene> list;
    list.append({QStringLiteral("clone_sheet_root"), [](QWidget *window) { openSheet(window); }, 600, true, endClone});
    list.append({QStringLiteral("clone_sheet_folder"),
                 [](QWidget *window) {
                     CloneFileWidget *sheet = openSheet(window);
                     // Without a sheet there is no view model to steer, and the picture shows the
                     // window as it is.
                     if (!sheet)
                         return;
                     // The directory is changed first, so that the refresh lists folder 11 and not
                     // the root.
                     sheet->vmodel()->enter2Directory(QStringLiteral("11"));
                     auto running = sheet->vmodel()->doRefresh(true).then([] {});
                     (void)QTest::qWaitFor([sheet] {
                         // The state was already finish from the root listing, so it alone could
                         // end the wait too early; the count of two must hold as well.
                         return sheet->vmodel()->state() == RefreshState::finish && sheet->vmodel()->count() == 2;
                     });
                 },
                 300, true, endClone});
    list.append({QStringLiteral("clone_sheet_waiting"), waitingSheet, 300, true, endClone});
    list.append({QStringLiteral("clone_sheet_code_refused"), refusedSheet, 300, true, endClone});
    list.append(
        {QStringLiteral("clone_records"), [](QWidget *window) { recordsPage(window, true); }, 400, false, endClone});
    list.append({QStringLiteral("clone_records_empty"), [](QWidget *window) { recordsPage(window, false); }, 400, false,
                 endClone});
    return list;
}
