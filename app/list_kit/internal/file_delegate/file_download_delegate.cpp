/*
 * Turns a download request for one file or a batch into a number for the caller: 0 when it went
 * through, otherwise a code for why not. The delegate's three submit methods forward to submitOne
 * or submitBatch, free coroutines that share one order of steps: log, check the network, ask about
 * mobile data for large files, check that the manager still exists, then hand over
 * DownloadFileInfo records. The network is read once at the start and not again after the
 * question. Both paths use the same plain numbers, so changing one changes what callers see.
 */
#include "list_kit/file_transfers.h"

#include <core/config/mobile_data_policy.h>
#include <download/download_manager.h>
#include <protocol/file_list_const/file_list_const.h>
#include <session/session_local.h>

#include <platform/connectivity.h>

#include <algorithm>

namespace {
DownloadFileInfo infoOf(const NasFile &file)
{
    // Absent fields become an empty path, an empty name and size 0, so a batch judges a file of
    // unknown size as 0 bytes.
    return DownloadFileInfo{file.intactPath().value_or(QString()), file.name.value_or(QString()),
                            file.size.value_or(0)};
}

QString targetName(bool toAlbum)
{
    return toAlbum ? QStringLiteral("album") : QStringLiteral("local private path");
}

// Declined: 17 for the album, 16 for the private folder; 0 to go on.
QCoro::Task<int> askMobileData(bool toAlbum, bool saveLocalKind)
{
    const MobileDataQuestion::Kind kind =
        saveLocalKind ? MobileDataQuestion::Kind::saveLocal : MobileDataQuestion::Kind::download;
    const bool allowed = co_await MobileDataQuestion::mayUseMobileData(kind);
    if (allowed)
        co_return 0;
    co_return toAlbum ? 17 : 16;
}

// Maps the manager's refusal of a single file to its code. A result that failed without naming an
// error gets 14, the same code as a manager that is gone.
int codeOfRefusal(const std::optional<AddDownloadError> &error)
{
    if (!error)
        return 14;
    switch (*error) {
        case AddDownloadError::networkDisconnected:
            return 1;
        case AddDownloadError::paramInvalid:
            return 9;
        case AddDownloadError::permissionError:
            return 10;
        case AddDownloadError::failedToGetMD5:
            return 11;
        case AddDownloadError::fileInvalid:
            return 12;
        case AddDownloadError::dbException:
            return 13;
    }
    // Reached when the error is none of the values listed above, since the switch has no default.
    return 14;
}

QString resultText(const AddDownloadResult &r)
{
    QString text =
        QStringLiteral("AddDownloadResult(success: ") + (r.success ? QStringLiteral("true") : QStringLiteral("false"));
    if (r.error)
        text += QStringLiteral(", error: ") + QString::number(int(*r.error));
    return text + QLatin1Char(')');
}

// The submissions work on the manager alone: the delegate may end with its session while they wait.
QCoro::Task<int> submitOne(QPointer<DownloadManager> manager, NasFile file, bool toAlbum)
{
    filePrint(QStringLiteral("submit downloadTask ") + file.intactPath().value_or(QStringLiteral("null")) +
              QStringLiteral(" to ") + targetName(toAlbum) + QStringLiteral(" ~"));
    const platform::NetworkType network = platform::Connectivity::instance().current();
    if (network == platform::NetworkType::none)
        co_return 2;
    // A file of unknown size is not asked about.
    if (network == platform::NetworkType::mobile && file.size && needsMobileDataConsent(*file.size)) {
        // Saving to the album asks the saveLocal question, saving to the private folder the
        // download one. The same flag picks 17 or 16 for a refusal.
        const int declined = co_await askMobileData(toAlbum, toAlbum);
        if (declined != 0)
            co_return declined;
    }
    // The question may have been open for a while, and the QPointer reads null if the manager was
    // destroyed meanwhile. Test it after the wait and before the call.
    if (!manager)
        co_return 14;
    const DownloadFileInfo info = infoOf(file);
    const AddDownloadResult result = co_await manager->addDownloadFile(info, toAlbum);
    filePrint(QStringLiteral("download task submit result: ") + resultText(result));
    if (result.success)
        co_return 0;
    co_return codeOfRefusal(result.error);
}

QCoro::Task<int> submitBatch(QPointer<DownloadManager> manager, QList<NasFile> files, bool toAlbum, bool uploadAi)
{
    QString list;
    for (const NasFile &f : files) list += f.intactPath().value_or(QStringLiteral("null")) + QStringLiteral(", ");
    filePrint(QStringLiteral("submit downloadTask nasFiles: [") + list.trimmed() + QStringLiteral("] to ") +
              targetName(toAlbum) + QStringLiteral(" ~"));
    const platform::NetworkType network = platform::Connectivity::instance().current();
    if (network == platform::NetworkType::none)
        co_return 2;
    QList<DownloadFileInfo> infos;
    for (const NasFile &f : files) infos << infoOf(f);
    const bool large = std::any_of(infos.cbegin(), infos.cend(),
                                   [](const DownloadFileInfo &i) { return needsMobileDataConsent(i.fileSize); });
    if (network == platform::NetworkType::mobile && large) {
        // One question covers the whole batch, however many of its files are large. With uploadAi
        // set the kind is download, whatever toAlbum says.
        const int declined = co_await askMobileData(toAlbum, toAlbum && !uploadAi);
        if (declined != 0)
            co_return declined;
    }
    if (!manager)
        co_return 14;
    const QList<AddDownloadResult> results = co_await manager->addDownloadFiles(infos, toAlbum, uploadAi);
    // An empty result list counts as accepted, because all_of is true for no elements. The tests
    // below therefore see at least one refusal.
    const bool allAccepted =
        std::all_of(results.cbegin(), results.cend(), [](const AddDownloadResult &r) { return r.success; });
    if (allAccepted)
        co_return 0;
    const bool allDropped = std::all_of(results.cbegin(), results.cend(), [](const AddDownloadResult &r) {
        return !r.success && r.error == AddDownloadError::networkDisconnected;
    });
    if (allDropped)
        co_return 1;
    const bool anyAccepted =
        std::any_of(results.cbegin(), results.cend(), [](const AddDownloadResult &r) { return r.success; });
    // A partly accepted batch counts as success. Of three results, one accepted and two refused
    // give 0; three refused with networkDisconnected have already returned 1; three refused, one
    // of them for another reason, give 4.
    co_return anyAccepted ? 0 : 4;
}
}  // namespace

FileDownloadDelegate::FileDownloadDelegate(Session &session) : m_manager(&session.downloads()) {}

FileDownloadDelegate &FileDownloadDelegate::instance()
{
    if (FileDownloadDelegate *delegate = SessionLocal<FileDownloadDelegate>::current())
        return *delegate;
    static FileDownloadDelegate s_signedOut;
    return s_signedOut;
}

QCoro::Task<int> FileDownloadDelegate::submitTask(NasFile file, bool toAlbum)
{
    // Not a coroutine itself: m_manager is copied into submitOne's frame, so the returned task
    // does not read this object.
    return submitOne(m_manager, std::move(file), toAlbum);
}

QCoro::Task<int> FileDownloadDelegate::submitTasks(QList<NasFile> files, bool toAlbum)
{
    return submitBatch(m_manager, std::move(files), toAlbum, false);
}

QCoro::Task<int> FileDownloadDelegate::submitTasksAndUploadAi(QList<NasFile> files)
{
    return submitBatch(m_manager, std::move(files), false, true);
}
