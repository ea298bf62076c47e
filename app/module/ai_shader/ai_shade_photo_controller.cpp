/*
 * Keeps one registered controller and saves its picture to the NAS in three awaited steps: get an
 * upload token, upload under a temporary name, rename to the final name. Each step runs only if
 * the one before succeeded, and every failure becomes an AIShadeSaveResult. The controller may be
 * destroyed during any wait, so each step checks that it still exists before going on.
 */
#include "module/ai_shader/ai_shade_photo_controller.h"

#include "common/http/http_client.h"
#include "common/logger/log.h"
#include "generated/l10n.h"
#include "module/auth/account/auth_manager.h"
#include "module/filelist/file_list_const/file_list_const.h"
#include "module/filelist/http/file_http_client.h"

#include <QLocale>
#include <QPointer>
#include <QUrl>

namespace {
// QPointer resets itself when the controller is destroyed, so find() cannot return a dangling
// pointer.
QPointer<AIShadePhotoController> &registered()
{
    static QPointer<AIShadePhotoController> controller;
    return controller;
}

void fPrint(const QString &message)
{
    Log::shared().info(QStringLiteral("fileFind"), message);
}

AIShadeSaveResult failed(std::optional<QString> message = std::nullopt)
{
    return {false, std::move(message)};
}

// Offline and time-out read as the app's own texts, every other failure as its message.
AIShadeSaveResult failedWith(std::optional<qint64> code, std::optional<QString> message)
{
    const S s{QLocale()};
    // An absent code equals neither value and ends up with the plain message.
    if (code == -6)
        return failed(s.toast_network_offline());
    if (code == -5)
        return failed(s.toast_network_timeout());
    return failed(std::move(message));
}
}  // namespace

AIShadePhotoController::AIShadePhotoController(QObject *parent) : QObject(parent) {}

AIShadePhotoController::~AIShadePhotoController()
{
    onClose();
}

// An earlier controller is only unregistered, not deleted; it still belongs to its own owner.
AIShadePhotoController *AIShadePhotoController::put(QObject *owner)
{
    auto *controller = new AIShadePhotoController(owner);
    registered() = controller;
    return controller;
}

AIShadePhotoController *AIShadePhotoController::find()
{
    return registered();
}

void AIShadePhotoController::onClose()
{
    if (m_closed)
        return;
    m_closed = true;
    // If put() has registered a newer controller meanwhile, closing the old one must leave that
    // registration alone.
    if (registered() == this)
        registered() = nullptr;
}

QCoro::Task<AIShadeSaveResult> AIShadePhotoController::startUploadBytesToRemoteDIR(QString directory)
{
    QPointer<AIShadePhotoController> self(this);
    if (!m_resultBytes || !m_newFileName || !isFileNameLegal(m_newFileName)) {
        fPrint(QStringLiteral("nothing to save, or no name to save under"));
        co_return failed();
    }
    // Copies are taken before the first wait, so a setter called during the upload cannot mix one
    // picture with another's name.
    const QByteArray bytes = *m_resultBytes;
    const QString name = *m_newFileName;
    // For example, "cat.jpg" is uploaded as "cat.jpg.crash". The token is requested for this
    // temporary path, the same one the upload uses.
    const QString temporary = name + QStringLiteral(".crash");
    const QString remote = getFileRemotePath(directory, temporary).value_or(QString());

    const HttpResponse token = co_await AuthManager::getFileOperationTokenResponse(remote);
    if (!self)
        co_return failed();
    if (!token.isSuccess())
        co_return failedWith(token.code, token.message);
    if (token.data.typeId() != QMetaType::QString)
        co_return failed();

    // The token becomes part of a query string, so reserved characters must be encoded: "a+b/c"
    // turns into "a%2Bb%2Fc".
    const QString url = QStringLiteral("/nasforward/file/upload?uploadToken=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(token.data.toString()));
    const HttpResponse upload = co_await HttpClient::transfer().uploadFileByBytes(bytes, remote, temporary, url);
    if (!self)
        co_return failed();
    if (!upload.isSuccess())
        co_return failedWith(upload.code, upload.message);

    // A successful HTTP response does not yet mean the file was stored; the "result" field of the
    // body decides.
    const QVariantMap answer = upload.dataMap().value_or(QVariantMap());
    if (answer.value(QStringLiteral("result")).toString() == QLatin1String("successful")) {
        fPrint(QStringLiteral("upload bytes success and save to remoteFilePath: ") + remote);
        const NasVoidResponse renamed = co_await FileHttpClient::get().renameFile(directory, temporary, name);
        if (!self)
            co_return failed();
        if (renamed.errorCode == QStringLiteral("0")) {
            fPrint(QStringLiteral("rename remoteFile from ") + remote + QStringLiteral(" to ") + name +
                   QStringLiteral(" success"));
            co_return AIShadeSaveResult{true, std::nullopt};
        }
        // Both codes are shown to the user as a file of the same name already being there.
        if (renamed.errorCode == QStringLiteral("12051") || renamed.errorCode == QStringLiteral("12054"))
            co_return failed(QStringLiteral("保存失败，已有相同名字的文件"));
        // Rename codes arrive as text. Parsing them lets "-6" and "-5" reach the same offline and
        // time-out texts as the numeric codes of the earlier steps.
        co_return failedWith(safetyParseInt(renamed.errorCode.value_or(QString())), renamed.errorMsg);
    }
    if (answer.value(QStringLiteral("message")).toString() == QLatin1String("device_full")) {
        fPrint(QStringLiteral("there is no space left for update bytes"));
        co_return failed(QStringLiteral("保存失败，剩余空间不足"));
    }
    fPrint(QStringLiteral("upload bytes to remoteFilePath: ") + remote + QStringLiteral(" error actually"));
    const QVariant message = answer.value(QStringLiteral("message"));
    if (message.typeId() == QMetaType::QString)
        co_return failed(message.toString());
    co_return failed();
}
