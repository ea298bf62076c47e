#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariant>

#include <optional>

struct Account;
class AccountGetController;
class LoginState;
class SystemNoticeController;

// The one place pages open the feature pages; all go through the route table, so its gates apply.
void openShareSpace();
void openSettings();
void openFileTransfer();
void openWechatBackup();
void openAIShadeIntro();
void openAlbumBackup();
void openMyPicture();
// A notice's link opens for the login's user.
void openSystemNoticeList(SystemNoticeController *notices, LoginState *login);
// "/account/manage" with the account's tag (the empty text for none); may stack on an open copy.
void openAccountDetails(const std::optional<Account> &account);
// The avatar page for the avatar address of the controller's account.
void openAvatar(const AccountGetController *controller);
// The print service and the capacity shop for the login's user; nothing without one.
QCoro::Task<void> openCloudPrint(QPointer<LoginState> login);
void openExpandVolume(const LoginState *login);
// The copy records of the folder page's shortcut, of the user that page was made for; neither
// page has a route name.
void openRemoteTransferList(LoginState *login);
void openCloneList(LoginState *login);
// Opens a web page in the module; only http and https addresses open. Completes when the page
// closes, with its result; an address refused opens nothing and answers nothing.
QCoro::Task<QVariant> openWebPage(QString url, QString title = {});
