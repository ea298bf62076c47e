#pragma once

#include <platform/permission/permission_service.h>

#include <QCoroTask>
#include <QString>

#include <optional>

// The explanation attached to a permission request.
struct PermissionIntro
{
    platform::Permission permission;
    std::optional<QString> description;
    std::optional<QString> title;
    std::optional<QString> icon;

    static const PermissionIntro storage;
    static const PermissionIntro photos;
};

/**
 * The one place the module asks for access to local files and photos before it opens, picks or
 * saves them. Each check answers true (go on) or false (stop; the caller shows nothing more).
 *
 * On iOS only photo access is asked for, and only where photos are read or saved; a photo
 * permission refused for good shows the alert that leads to the system settings. On Android every
 * check asks for storage, with an explanation banner on screen while the system asks; a refusal for
 * good, once the system no longer explains it itself, offers the way to the settings. Either way a
 * refusal answers false, as the user has to come back and try again.
 */
class PermissionProxy
{
public:
    // What the file picker will offer.
    enum class PickingType { image, video, any };

    static PermissionProxy &instance();

    QCoro::Task<bool> checkReadPermission();
    QCoro::Task<bool> checkUploadPermission(PickingType pickingType);
    QCoro::Task<bool> checkDownloadPermission(std::optional<bool> saveToAlbum);

private:
    PermissionProxy() = default;
    QCoro::Task<bool> checkPermission(PermissionIntro intro);
    QCoro::Task<platform::PermissionStatus> request(PermissionIntro intro);
    // Answers true when the user chose to go to the settings.
    static QCoro::Task<bool> promptSettings();
    static void alertPhotoPermission();
};
