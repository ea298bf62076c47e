#pragma once

#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class FileMovementNotifier;
class LoginState;
class QWidget;
class UploadManager;
struct FileSelectBundle;

namespace kit {
class ProviderScope;
}

/**
 * The folder pages, as the route table makes them: the folder list, the shared-space folder and
 * the folder and image picker. Each answers a host pop by stepping back one of its inner levels
 * (they mix in RoutePageMx). Other areas reach these pages by route name; the route table makes
 * them here, for the user it hands in.
 */
namespace FolderPages {

// Told the page and its inner level count after each change, for the host's back key (Android).
// The page is null while it is still being made.
using LevelReporter = std::function<void(QWidget *page, int count)>;

// What the folder list opens or works with beyond itself.
struct FolderLinks
{
    std::function<void()> openShareSpace;
    std::function<void()> openSettings;
    std::function<void()> openCloudPrint;
    // The copy records: the camera recordings copied into the NAS, or the cloud-disk copies.
    std::function<void()> openRemoteTransferList;
    std::function<void()> openCloneList;
    // The camera's cloud recordings (the add menu's entry).
    std::function<void()> openCloudReviewList;
    // The copy-to-cloud-disk sheet for the selected files; completes when it closes.
    std::function<QCoro::Task<>(QList<NasFile>)> openTransferSelector;
    std::function<void()> logout;
    // Closes the upload scheduler when the system back closes the page.
    std::function<void()> closeUploader;
    // The upload manager of the session the page is made for; its finished uploads reload the folder.
    QPointer<UploadManager> uploads;
    // The move record of that session: the page's moves write it and its header shows it. None
    // signed out, where no move shows.
    QPointer<FileMovementNotifier> movement;
};

// What the shared-space folder opens or works with beyond itself.
struct SharedSpaceLinks
{
    std::function<void()> openCloudReviewList;
    // Stops the uploads of the page's user that were started under this mark.
    std::function<void(const QString &starter)> stopUploadsStartedBy;
    // The upload manager of the page's user: its finished uploads refresh the page.
    QPointer<UploadManager> uploads;
    // The move record of the page's user: its moves write it, its header shows it, and the page
    // stays while it runs. None signed out, where no move shows.
    QPointer<FileMovementNotifier> movement;
};

// login: the user the page is made for; its listings carry that user's token only.
QWidget *folderList(LoginState *login, const QString &title, const QString &rootPath, const QVariant &arguments,
                    FolderLinks links, LevelReporter reportLevels);
// Comes wrapped for the system back, which the page answers itself while it can step back.
QWidget *sharedSpace(LoginState *login, const QString &rootPath, const QVariant &arguments, SharedSpaceLinks links,
                     LevelReporter reportLevels);
// login: the user whose folders the picker lists. Picked phone files go to the upload delegate,
// which reads the NAS's free space through the picker's own listing.
QWidget *fileSelector(LoginState *login, FileSelectBundle bundle, LevelReporter reportLevels);

// Provides, in the scope at the top of the app, the channel on which a closed page hands data back.
void provideRoutePopObserver(kit::ProviderScope *scope);

}  // namespace FolderPages
