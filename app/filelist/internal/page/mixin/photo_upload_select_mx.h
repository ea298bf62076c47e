#pragma once

#include <list_kit/page_mixins.h>

#include <http/request_scope.h>
#include <platform/file_picker/file_picker.h>
#include <platform/platform_file.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class DialogRoute;
class LoginState;
class QWidget;

/**
 * The smart album's upload menu and the way from it to the upload: one entry, "上传照片", refused
 * for a suspended account (the menu stays open); otherwise the menu closes, the upload permission
 * is asked, the phone's picker offers images (several at a time) and the folder picker opens in
 * upload mode on the album's folder with the picked files. A refused permission or a cancelled
 * pick ends the flow with nothing shown; the loading overlay never stays behind.
 * Object names: "photoUploadMenu", "photoUploadEntry", "photoUploadClose".
 */
class PhotoUploadSelectMx : public QObject
{
    Q_OBJECT
public:
    struct Host
    {
        std::function<QWidget *()> window;
        // Opens a route by name with arguments; the result is not awaited.
        std::function<void(const QString &route, const QVariant &arguments)> pushNamed;
        // The folder the picker starts in.
        QString root;
        // The user the page was made for; a suspended one is refused.
        QPointer<LoginState> login;
    };

    explicit PhotoUploadSelectMx(Host host, QObject *parent = nullptr);

    DialogRoute *popPhotoUploadMenu();
    void bottomClick(BottomBundle<QString> bundle);
    QCoro::Task<> openFileExplorer();
    void push2FileSelector(QList<platform::PlatformFile> files);

private:
    Host m_host;
    RequestScope m_work;
};
