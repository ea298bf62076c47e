#pragma once

#include <http/request_scope.h>

#include "home_data/controller/account_ui_state.h"
#include "home_data/entity/system_banner_entity.h"
#include "home_data/entity/system_notice_entity.h"
#include "home_data/internal/entity/home_response_error.h"
#include "home_data/internal/entity/using_account_entity.h"

#include <login/model/account.h>
#include <protocol/http/nas_response.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AccountGetController;
class FileHttpClient;
class LoginState;
class SystemHttpClient;
class SystemNoticeController;

/**
 * What the signed-in home page shows that comes from outside it: the account summary, the notices
 * (or the placeholder notice), the banners and the family accounts using the storage; it also
 * makes sure the special NAS folders exist before their features open. It creates and registers
 * the one SystemNoticeController and mirrors it. updated() rebuilds the page; responseError()
 * carries the code of the last failed special-folder request. Building it has no effect on the
 * navigator. The page calls onInit() once bound and onClose() (or destroys it) when gone.
 */
class NewHomeController : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kBannerImagePrefix = "assets/images/new_home/ic_banner_";

    // The banner card's place on the page: kept free until the first banner answer, so the cards
    // below do not jump when the banners arrive after the first paint.
    enum class BannerSlot { reserved, shown, none };

    // login: the user the home page is made for; its NAS requests carry that user's token only.
    explicit NewHomeController(LoginState *login, QObject *parent = nullptr);
    ~NewHomeController() override;

    void onInit();
    void onClose();

    AccountGetController *accountController() const;
    SystemNoticeController *noticeController() const { return m_sysController; }
    const AccountUiState &uiState() const { return m_uiState; }
    const QList<SystemNoticeEntity> &notices() const { return m_notices; }
    const QList<SystemBannerEntity> &banners() const { return m_banners; }
    BannerSlot bannerSlot() const;
    const QList<UsingAccountEntity> &usingAccounts() const { return m_usingAccounts; }
    const HomeResponseError &responseError() const { return m_responseError; }

    QCoro::Task<void> fetchVolumeInfo();
    // True when "/Halvo" exists or was made (feature "cloud_review").
    QCoro::Task<bool> ensureReviewDIR();
    // True when "/homeshare" exists or was made (feature "share_space").
    QCoro::Task<bool> ensureShareSpaceDIR();
    // True when the smart album folder exists or the NAS set the album up.
    QCoro::Task<bool> initSmartAlbumIfNeed();
    // The new-folder action: "0" made (or made meanwhile), "5" already there, "1" time-out,
    // "2" offline, else the NAS code and message. Reports nothing to responseError.
    QCoro::Task<NasResult> handleCreateDir(QString path);
    // Calls the callback with each new error; the answered function ends the subscription.
    std::function<void()> addResponseErrorSubscriber(std::function<void(const HomeResponseError &)> callback);

    QCoro::Task<void> fetchSystemNotices();
    QCoro::Task<void> fetchUsingAccount();
    QCoro::Task<void> fetchSystemBanners();

    // The asset of the banner at that position: 01, 02, 03 in turn.
    static QString bannerImage(int index);

signals:
    void updated();
    void responseErrorChanged(const HomeResponseError &error);

private:
    AccountUiState collectAccountUiState() const;
    static QStringList accountKey(const Account &account);
    void updateUiState(const AccountUiState &state);
    void mirrorNoticeController();
    void reportCode(const std::optional<QString> &code);
    // The smart-album check runs unasked at every start: a refusal of the NAS itself (a code of its
    // own, such as no right there) is a known answer rather than a server fault, so it is logged,
    // not shown; a failure to reach the NAS or read its answer is reported.
    void reportStartCheck(const std::optional<QString> &code);
    QCoro::Task<bool> ensureDir(QString featureKey, QString folder);

    QPointer<AccountGetController> m_accountProxy;
    SystemNoticeController *m_sysController = nullptr;  // owned
    AccountUiState m_uiState;
    QList<SystemNoticeEntity> m_notices;
    QList<SystemBannerEntity> m_banners;
    bool m_bannersAnswered = false;  // a banner answer, good or bad, has come back
    QList<UsingAccountEntity> m_usingAccounts;
    HomeResponseError m_responseError;
    QMetaObject::Connection m_accountListener;
    QMetaObject::Connection m_noticeListener;
    // What the last volume fetch was for (mobile, kind, name, avatar); a change notification that
    // leaves it unchanged (a volume answer, for one) only re-reads the summary.
    std::optional<QStringList> m_seenAccount;
    bool m_closed = false;
    QPointer<LoginState> m_login;
    std::shared_ptr<FileHttpClient> m_files;
    std::shared_ptr<SystemHttpClient> m_system;
    RequestScope m_work;
};
