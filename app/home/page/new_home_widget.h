#pragma once

#include <http/request_scope.h>

#include <home_data/controller/album_sign_in_job.h>
#include <home_data/entity/app_feature_item.h>
#include <home_data/entity/system_notice_entity.h>

#include <list_kit/page_mixins.h>

#include <platform/file_picker/file_picker.h>
#include <platform/platform_file.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AccountGetController;
class AppFeatureGrid;
class AppFeaturesGuide;
class AutoCycleNoticeWidget;
class AutoCycleTransferWidget;
class DialogRoute;
class FeatureGuideOverlay;
class HomeBannerCarousel;
class HomeCardWidget;
class HomeTopBar;
class LoginState;
class NewHomeController;
class SystemNoticeController;
class QScrollArea;
class Session;
class TransportProgressController;
class UploadFlowControllerWrap;
class UploaderImpl;

// The home page's periodic work: the guide's sampling and the transfer card's refresh.
struct NewHomeTiming
{
    std::chrono::milliseconds guideSample{std::chrono::milliseconds(600)};
    std::chrono::milliseconds transferRefresh{std::chrono::milliseconds(2000)};
};

/**
 * The signed-in user's home page: the account bar, the notice card, the transfer card, the three
 * entrances, the banners and the "我的应用" grid in one scrolling column, with the close-and-settings
 * capsule at the top right, the "+" button at the bottom right and, once, the new-feature guide.
 * It binds to its NewHomeController (created with the page, started once the page's listeners are
 * in) and its TransportProgressController; what opens outside the home module comes in as links.
 *
 * Object names: "newHomeWidget", "homeScroll", "homeNoticeCard", "homeNoticeMore", "homeTransferCard",
 * "homeEntrances", "homeFileEntry", "homeTransferEntry", "homeAccountEntry", "homeBannerCard",
 * "homeAppCard", "homeCapsule", "homeCapsuleClose", "homeCapsuleSettings", "homeFloatingAdd",
 * "homeSheet", "homeSheetItem<action>", "homeSheetClose", "familyUsageDialog".
 */
class NewHomeWidget : public QWidget
{
    Q_OBJECT
public:
    struct Links
    {
        // Opens the notice list over the home page's own notices.
        std::function<void(SystemNoticeController *notices)> openNoticeList;
        std::function<void(std::optional<QString> link)> handleLinkTo;
        // Complete when the page they opened closes.
        std::function<QCoro::Task<void>()> openAccountDetails;
        std::function<QCoro::Task<void>()> openCloudPrint;
        // False at once when no page opened.
        std::function<QCoro::Task<bool>()> openExpandVolume;
        std::function<void(const AccountGetController *controller)> openAvatar;
        std::function<void()> openCloudReviewList;
        // Runs the host's initial route over the page once it is drawn.
        std::function<void(QWidget *page)> handleInitRoute;
        // The user the page is made for and their session (none while signed out); the page keeps
        // to them and never reaches the next user's.
        LoginState *login = nullptr;
        Session *session = nullptr;
    };

    using Timing = NewHomeTiming;

    explicit NewHomeWidget(Links links, Timing timing = {}, QWidget *parent = nullptr);
    ~NewHomeWidget() override;

    NewHomeController *homeController() const { return m_homeController; }
    TransportProgressController *transportController() const { return m_transport; }
    AppFeaturesGuide *guide() const { return m_guide; }
    AppFeatureGrid *appGrid() const { return m_grid; }
    const QList<AppFeatureItem> &appItems() const { return m_appItems; }

    // The "+" sheet's items: the three uploads, and the recordings copy where the area has it.
    static QList<BottomAction> sheetActions();
    static QString sheetRefusal(BottomAction action);

    // The system back, when the page is asked: the loading overlay or the guide goes first.
    QCoro::Task<bool> handleWillPop();
    QCoro::Task<void> handleAppItemClick(AppFeatureItem item);
    DialogRoute *showFileOpDialog();
    void handleFloatingItemClick(BottomAction action);
    void handleAppClose();
    void handleExpandVolumeClick();
    // The notice list over this page's own notices (its user's).
    void openNoticeList();
    void doRefreshVolumeInfo();

signals:
    // The album sign-in flow ended: how far it came ("no address", "not signed in", "no token",
    // "opened").
    void albumFlowEnded(const QString &outcome);
    // The sheet's pick went to the file selector.
    void pickedFilesPushed(int count);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildContent();
    QWidget *buildEntrances();
    QWidget *buildCapsule();
    void refresh();
    void relayout();
    void showFamilyUsageDialog();
    int topMargin() const;
    QCoro::Task<void> openFileExplorer(QString allowedExtensions, bool allowCompression,
                                       platform::FilePicker::Type type);
    void push2FileSelector(const QList<platform::PlatformFile> &files, platform::FilePicker::Type type);
    static QCoro::Task<void> albumSignIn(QPointer<NewHomeWidget> self);
    // Shows the album's sign-in page at url and waits for it to close.
    static QCoro::Task<AlbumSignInJob::Authorization> authorizeAlbum(QString url);
    // The mobile number's tap: a check that the album plug-in answers; nothing is shown.
    static QCoro::Task<void> checkAlbumPlugin(QPointer<NewHomeWidget> self);
    static QCoro::Task<void> openAndRefresh(QPointer<NewHomeWidget> self, AppFeatureItem item);

    // Whether the user the page was made for is suspended.
    bool suspended() const;

    Links m_links;
    // The user the page was made for, held weakly: gone once their session ends.
    QPointer<LoginState> m_login;
    NewHomeController *m_homeController = nullptr;
    TransportProgressController *m_transport = nullptr;
    // The uploader of the session the page was made in; the app's close stops only its uploads.
    QPointer<UploaderImpl> m_uploader;
    AppFeaturesGuide *m_guide = nullptr;
    QList<AppFeatureItem> m_appItems;
    std::function<void()> m_unsubscribeError;
    std::unique_ptr<UploadFlowControllerWrap> m_uploadWrap;
    const int m_topGap;
    const int m_capsuleHeight;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    HomeTopBar *m_topBar = nullptr;
    AutoCycleNoticeWidget *m_notices = nullptr;
    AutoCycleTransferWidget *m_transfer = nullptr;
    HomeCardWidget *m_entrances = nullptr;
    HomeCardWidget *m_bannerCard = nullptr;
    HomeBannerCarousel *m_banners = nullptr;
    HomeCardWidget *m_appCard = nullptr;
    AppFeatureGrid *m_grid = nullptr;
    QWidget *m_capsule = nullptr;
    QWidget *m_floating = nullptr;
    QPointer<FeatureGuideOverlay> m_overlay;
    bool m_initRouteHandled = false;
    RequestScope m_work;
};
