#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class AutoAssetsManager;
class BackUpVModel;

/**
 * What the album-backup page decides: turning the backup on (photo permission, then a folder),
 * off, the mobile-data switch, a new folder, and the texts it shows. The settings (BackUpVModel)
 * and the engine (AutoAssetsManager) are those of the session the page was opened in, given at
 * construction; once that session has ended (or with none) it shows no folder and starts nothing,
 * and never reads another user's. changed() follows any change of the settings or of the
 * backup's progress.
 */
class AlbumBackupVModel : public QObject
{
    Q_OBJECT
public:
    // sessionEnded: the session the page belongs to has gone, nothing was changed.
    enum class SwitchOnOutcome { permissionRefused, needsFolder, started, sessionEnded };
    enum class FolderOutcome { nothingChosen, unchanged, refused, changed, changedAndStarted, changedAndRestarted };
    struct FolderResult
    {
        FolderOutcome outcome = FolderOutcome::nothingChosen;
        // "智能相册文件夹只对图片备份" is to be shown.
        bool smartAlbumToast = false;
    };

    static inline const QString kNoFolderText = QStringLiteral("请设置备份文件夹");
    AlbumBackupVModel(BackUpVModel *settings, AutoAssetsManager *engine, QObject *parent = nullptr);

    // The settings' user is suspended (false once that session has ended): only the folder is shown.
    bool stopService() const;
    // The smart-album folder, for this model's user.
    bool isSmartAlbumPath(const QString &path) const;
    QString folderText() const;
    // The last part of the folder, as the picker opens on it ("" for none).
    QString folderName() const;
    // "已备份 3/20", with the photos on their way and the failed ones; "" while off.
    QString progressText() const;
    // The settings as they stand; off and no folder once the session has ended.
    bool isOn() const;
    bool mobileDataAllowed() const;
    std::optional<QString> folder() const;

    QCoro::Task<SwitchOnOutcome> switchOn();
    // After the user confirmed: the setting is saved at once, the engine stops a moment later.
    void switchOff();
    void setMobileData(bool allowed);
    QCoro::Task<FolderResult> chooseFolder(std::optional<QString> chosen, bool enableBackup);

signals:
    void changed();

private:
    void watchEngine();

    QPointer<BackUpVModel> m_settings;
    QPointer<AutoAssetsManager> m_engine;
};
