// The camera-recordings pages over the fake operator's recordings service with its demo seed.

#include "tests/gallery/halvo_gallery_scenes.h"

#include "tests/support/fake_camera_review_service.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"

#include <halvo/internal/remote_file_hierarchy_page.h>
#include <halvo/internal/remote_transfer_list_page.h>
#include <halvo/internal/user_authorize_page.h>
#include <halvo_data/controller/remote_file_controller.h>
#include <halvo_data/controller/remote_transfer_controller.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include <widget/dialog/dialog_route.h>
#include <widget/loading/custom_loading.h>

#include <platform/app_paths.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The signed-in operator with the demo's cameras; lives from a scene's build to its teardown.
struct ReviewGalleryWorld
{
    // Members are built top to bottom and destroyed in reverse, and the order matters: disk takes
    // the path of nasRoot, and review takes op by reference, so both must come after what they
    // use. The temporary folders go last, once the fakes are gone.
    QTemporaryDir docs;
    QTemporaryDir nasRoot;
    testsupport::FakeNasDisk disk{nasRoot.path()};
    testsupport::FakeOperator op;
    testsupport::FakeCameraReviewService review{op};

    ReviewGalleryWorld()
    {
        platform::AppPaths::setRoot(docs.path());
        // The lambda captures this, so the world must stay at one address while the operator can
        // call it; g_review keeps it on the heap.
        op.install([this](testsupport::FakeOperator &o) { disk.install(o.control()); });
        // The same folder as the fake disk above, so the service and the disk work on one tree.
        review.setNasRoot(nasRoot.path());
        review.seedDemo();
        AuthRepository &repo = AuthRepository::instance();
        // The repository is a process-wide singleton, so an earlier sign-in is dropped before this
        // one is set.
        repo.clear();
        repo.setAuthInfo(AuthInfo::fromJson(QJsonDocument::fromJson(op.authInfoJson()).toVariant().toMap()).value);
        repo.setTransferServerUrl(op.baseUrl(testsupport::FakeOperator::Role::Transfer));
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
    }
    // The body runs before the members are destroyed, so the sign-in is dropped while the operator
    // it belongs to still exists.
    ~ReviewGalleryWorld() { AuthRepository::instance().clear(); }
};

// Must be null when a scene builds its world. Assigning over a live one would construct the new
// world first and then destroy the old, whose destructor clears the sign-in just made.
std::unique_ptr<ReviewGalleryWorld> g_review;

// The teardown shared by these scenes. The loading overlay is dismissed through a static call, as
// it belongs to no single page, and then the world goes, leaving g_review null for the next scene.
void endReview()
{
    CustomLoading::dismiss();
    g_review.reset();
}

// Spins the event loop until the list has finished and the overlay is gone; either alone is not
// enough. Returns false after 20 seconds.
bool reviewSettled(RemoteFileHierarchyPage *page)
{
    return QTest::qWaitFor(
        [page] { return page->controller()->state() == RefreshState::finish && !CustomLoading::isShow(); }, 20000);
}

// The browser, opened down the given rows (a camera, then a day).
RemoteFileHierarchyPage *browser(QWidget *window, const QList<int> &path,
                                 const std::function<void(testsupport::FakeCameraReviewService &)> &seed = {})
{
    g_review = std::make_unique<ReviewGalleryWorld>();
    // Extra data goes in before the page exists, so its first listing already has it.
    if (seed)
        seed(g_review->review);
    auto *page = new RemoteFileHierarchyPage(&AuthRepository::instance().current(), window);
    page->setGeometry(window->rect());
    page->show();
    // On a timeout the page is returned where it stopped, so callers get a valid pointer but not
    // necessarily the level they asked for.
    if (!reviewSettled(page))
        return page;
    // Each row is an index from 0 in the list on show at that moment, so a tap has to wait for the
    // previous listing. With {1, 2}, row 1 of the first list is opened, then row 2 of the list
    // that replaces it.
    for (int row : path) {
        page->tapRow(row);
        if (!reviewSettled(page))
            break;
    }
    return page;
}

}  // namespace

QList<Scene> halvoScenes()
{
    QList<Scene> list;
    list.append({QStringLiteral("halvo_authorize"),
                 [](QWidget *window) {
                     g_review = std::make_unique<ReviewGalleryWorld>();
                     auto *page = new UserAuthorizePage(&AuthRepository::instance().current(), window);
                     page->setGeometry(window->rect());
                     page->show();
                 },
                 300, false, endReview});
    list.append({QStringLiteral("halvo_cameras"), [](QWidget *window) { browser(window, {}); }, 400, false, endReview});
    list.append({QStringLiteral("halvo_days"), [](QWidget *window) { browser(window, {0}); }, 400, false, endReview});
    // {0, 0} goes two levels down to the recordings. The long press on row 1 has to come first, as
    // it starts select mode; the taps on rows 3 and 4 then add to the selection.
    list.append({QStringLiteral("halvo_recordings_select"),
                 [](QWidget *window) {
                     RemoteFileHierarchyPage *page = browser(window, {0, 0});
                     page->longPressRow(1);
                     page->tapRow(3);
                     page->tapRow(4);
                 },
                 700, false, endReview});
    list.append({QStringLiteral("halvo_recordings"),
                 [](QWidget *window) {
                     browser(window, {1, 2});
                 },
                 400, false, endReview});
    // The folder is added by the seed callback, after the demo seed and before the browser loads,
    // so the path {1, 3} is walked over lists that include it.
    list.append({QStringLiteral("halvo_day_empty"),
                 [](QWidget *window) {
                     browser(window, {1, 3}, [](testsupport::FakeCameraReviewService &review) {
                         review.addFolder({QStringLiteral("HV20240002"), QStringLiteral("20240504"), 0,
                                           QStringLiteral("2024-05-04 00:05:00")});
                     });
                 },
                 400, false, endReview});
    list.append({QStringLiteral("halvo_no_space"),
                 [](QWidget *window) {
                     RemoteFileHierarchyPage *page = browser(window, {0, 1});
                     // Set only after the browser has settled, so the listings load as usual and
                     // the copy started below is what meets the full disk.
                     g_review->review.setNoSpace(true);
                     page->longPressRow(0);
                     // The handler is started but not waited for, since the dialog it opens is
                     // still up when the picture is taken. The wait below ends as soon as a dialog
                     // is on top.
                     auto running = page->handleTransferMenuClick().then([] {});
                     (void)QTest::qWaitFor([] { return DialogRoute::top() != nullptr; }, 20000);
                 },
                 700, false, endReview});
    list.append(
        {QStringLiteral("halvo_copy_list"),
         [](QWidget *window) {
             g_review = std::make_unique<ReviewGalleryWorld>();
             testsupport::FakeReviewTask waiting;
             waiting.fileName = QStringLiteral("20240503_0815.mp4");
             // 12 MiB: 12 × 1048576 bytes.
             waiting.fileSize = 12582912;
             waiting.fileDate = QStringLiteral("20240503");
             waiting.listingsToFinish = 9;
             g_review->review.addTask(waiting);
             // Opened directly rather than through browser(), so the task must be added
             // beforehand, and the wait below repeats the condition of reviewSettled, which
             // accepts only the hierarchy page.
             auto *page = new RemoteTransferListPage(&AuthRepository::instance().current(), {}, window);
             page->setGeometry(window->rect());
             page->show();
             (void)QTest::qWaitFor(
                 [page] { return page->controller()->state() == RefreshState::finish && !CustomLoading::isShow(); },
                 20000);
         },
         400, false, endReview});
    return list;
}
