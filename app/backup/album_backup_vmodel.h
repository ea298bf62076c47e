#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class AutoAssetsManager;

/**
 * What the album-backup page decides: turning the backup on (photo permission, then a folder),
 * off, the mobile-data switch, a new folder, and the texts it shows. The settings live in
 * BackUpVModel; the engine is the signed-in session's AutoAssetsManager, given at construction
 * (none while signed out: the settings still show, nothing starts). changed() follows any change
 * of the settings or of the backup's progress.
 */
class AlbumBackupVModel : public QObject
{
    Q_OBJECT
public:
    enum class SwitchOnOutcome { permissionRefused, needsFolder, started };
    enum class FolderOutcome { nothingChosen, unchanged, refused, changed, changedAndStarted, changedAndRestarted };
    struct FolderResult
    {
        FolderOutcome outcome = FolderOutcome::nothingChosen;
        // "智能相册文件夹只对图片备份" is to be shown.
        bool smartAlbumToast = false;
    };

    static inline const QString kNoFolderText = QStringLiteral("请设置备份文件夹");
    explicit AlbumBackupVModel(AutoAssetsManager *engine, QObject *parent = nullptr);

    // The account is suspended: only the folder is shown.
    static bool stopService();
    QString folderText() const;
    // The last part of the folder, as the picker opens on it ("" for none).
    QString folderName() const;
    // "已备份 3/20", with the photos on their way and the failed ones; "" while off.
    QString progressText() const;

    QCoro::Task<SwitchOnOutcome> switchOn();
    // After the user confirmed: the setting is saved at once, the engine stops a moment later.
    void switchOff();
    void setMobileData(bool allowed);
    QCoro::Task<FolderResult> chooseFolder(std::optional<QString> chosen, bool enableBackup);

signals:
    void changed();

private:
    void watchEngine();

    QPointer<AutoAssetsManager> m_engine;
};
