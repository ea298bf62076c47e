#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class DownloadManager;
class LoginState;
class QWidget;
class TransferDatabases;

/**
 * The pages that show one file: audio and documents on the NAS or on the phone, a local photo, the
 * gallery over a NAS folder's photos, and the page of a NAS file no viewer can show. Each is made
 * from its route's arguments; the route table names the routes. A page that reads the NAS is
 * handed the user it is made for and reads it with that user's token only.
 */
namespace ViewerPages {

// login: the user the page is made for; downloads: the download manager of the session the page
// is made in (none while signed out).
QWidget *onlineAudio(const QVariant &arguments, LoginState *login, DownloadManager *downloads);
QWidget *localAudio(const QVariant &arguments);
QWidget *onlineDoc(const QVariant &arguments, LoginState *login);
QWidget *localDoc(const QVariant &arguments);
QWidget *localPhoto(const QVariant &arguments);

// Comes wrapped for the system back, which a gallery that deleted answers itself.
QWidget *photoGallery(const QVariant &arguments, LoginState *login);

// Told the page, the file's name and its download row's remote path when the share icon is tapped.
using ShareHandler = std::function<void(QWidget *page, const QString &name, const QString &remotePath)>;
// The row it adds goes to the given user's records.
QWidget *itemError(const QVariant &arguments, LoginState *login, std::weak_ptr<TransferDatabases> records,
                   ShareHandler onShare);

}  // namespace ViewerPages
