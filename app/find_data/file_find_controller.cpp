#include "find_data/file_find_controller.h"

#include "find_data/find_highlight.h"

#include <core/logger/log.h>
#include <core/pelvarin/wx_file_entity.h>
#include <http/cancel_token.h>
#include <protocol/file_list_const/file_list_const.h>
#include <protocol/http/file_http_client.h>
#include <vmodel/file_movement_notifier.h>

#include <QCoroTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

const QString kHomeShare = QStringLiteral("/homeshare");

bool isListable(const FileResult &hit)
{
    // ".crash" is the temporary name of an unfinished upload.
    return hit.filepath && hit.filename && hit.filesize && !hit.filename->endsWith(QStringLiteral(".crash"));
}

}  // namespace

QString findStateText(FindState state)
{
    static const char *const names[] = {"init", "empty", "loading", "success", "error", "timeout", "cancel"};
    return QStringLiteral("FindState.") + QLatin1String(names[int(state)]);
}

FileFindController::FileFindController(QString directory, QObject *parent)
    : FileBaseVModel(parent), m_directory(std::move(directory)), m_isUnderHomeShare(isPublicSpaceSubDIR(m_directory))
{
    qRegisterMetaType<ResponseError>();
    qRegisterMetaType<FindState>();
}

FileFindController::~FileFindController()
{
    if (m_cancelToken)
        m_cancelToken->cancel(QStringLiteral("search page closed"));
}

void FileFindController::setKey(const QString &key)
{
    if (key == m_key)
        return;
    m_key = key;
    emit keyChanged(m_key);
}

void FileFindController::setState(FindState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit changed();
    emit stateChanged(m_state);
}

QCoro::Task<> FileFindController::doSearch(bool isAuto)
{
    if (m_key.isEmpty() && !isAuto) {
        emit toast(QStringLiteral("搜索关键字不能为空"));
        co_return;
    }
    QPointer<FileFindController> self(this);
    // The search this one replaces ends here; its answer is dropped by the serial below.
    if (m_cancelToken)
        m_cancelToken->cancel(QStringLiteral("superseded by a new search"));
    QPointer<CancelToken> token = new CancelToken(this);
    m_cancelToken = token;
    const quint64 serial = ++m_searchSerial;
    const QString directory = m_directory;
    const QString key = m_key;
    const bool homeShare = m_isUnderHomeShare;
    m_results.clear();
    setState(FindState::loading);
    emit changed();

    FileFindResponse response = co_await FileHttpClient::get().findFileByKey(directory, key, token, homeShare);
    QList<FileResult> listed;
    const QString code = response.errorCode.value_or(QString());
    const bool noData = !response.data || response.data->isEmpty();
    if (self && serial == self->m_searchSerial && code == QStringLiteral("0") && response.data) {
        // The hits are this search's alone: moved through, never copied.
        listed = listedHits(std::move(*response.data), homeShare);
        // The token stays the search's until the kinds are known, so a cancel stops the checks.
        listed = co_await markFolders(std::move(listed), token);
    }
    const bool cancelled = token && token->isCancelled();
    if (token)
        token->deleteLater();
    if (!self || serial != self->m_searchSerial)
        co_return;
    if (m_cancelToken == token)
        m_cancelToken = nullptr;

    if (code == QStringLiteral("0") && cancelled) {
        setState(FindState::cancel);
        emit toast(QStringLiteral("用户取消了搜索操作"));
        co_return;
    }
    if (code == QStringLiteral("0")) {
        if (noData) {
            setState(FindState::empty);
            co_return;
        }
        m_results.reserve(m_results.size() + listed.size());
        for (FileResult &hit : listed) m_results << SelectItem<FileResult>{false, std::move(hit)};
        setState(m_results.isEmpty() ? FindState::empty : FindState::success);
        emit changed();
        co_return;
    }
    if (code == QStringLiteral("-4")) {
        setState(FindState::cancel);
        emit toast(QStringLiteral("用户取消了搜索操作"));
        co_return;
    }
    setState(code == QStringLiteral("-5") || code == QStringLiteral("-6") ? FindState::timeout : FindState::error);
    bool numeric = false;
    const int value = code.toInt(&numeric);
    updateResponse(response.errorMsg, numeric ? std::optional<int>(value) : std::nullopt);
}

QList<FileResult> FileFindController::listedHits(QList<FileResult> hits, bool underHomeShare)
{
    // Filtered in place: answers of thousands of hits get no second list.
    hits.removeIf([](const FileResult &hit) { return !isListable(hit); });
    // The shared space answers paths relative to itself.
    if (underHomeShare)
        for (FileResult &hit : hits) hit.filepath = composeFilePath(kHomeShare, hit.filepath.value_or(QString()));
    FileResult::sortNewestFirst(hits);
    return hits;
}

void FileFindController::cancelCurrentRequest()
{
    if (m_state != FindState::loading || !m_cancelToken)
        return;
    m_cancelToken->cancel(QStringLiteral("cancelled by the user"));
    // The next search makes its own token; the cancelled one goes with its search.
    m_cancelToken = nullptr;
}

QCoro::Task<> FileFindController::doRefresh(bool)
{
    return doSearch(false);
}

void FileFindController::updateResponse(const std::optional<QString> &message, std::optional<int> code)
{
    emit responseError(ResponseError{code, message});
}

void FileFindController::removeFile(const NasFile &file)
{
    m_results.removeIf([&file](const SelectItem<FileResult> &entry) { return entry.item.isEquals(file); });
    emit changed();
}

QList<SelectItem<NasFile>> FileFindController::fileItems() const
{
    QList<SelectItem<NasFile>> out;
    out.reserve(m_results.size());
    for (const SelectItem<FileResult> &entry : m_results)
        out << SelectItem<NasFile>{entry.selected, entry.item.toNasFile()};
    return out;
}

std::optional<SelectItem<NasFile>> FileFindController::getItem(int index) const
{
    if (index < 0 || index >= m_results.size())
        return std::nullopt;
    const SelectItem<FileResult> &entry = m_results.at(index);
    return SelectItem<NasFile>{entry.selected, entry.item.toNasFile()};
}

QList<SelectItem<FileResult>> FileFindController::selectResults() const
{
    QList<SelectItem<FileResult>> out;
    for (const SelectItem<FileResult> &entry : m_results) {
        if (entry.selected)
            out << entry;
    }
    return out;
}

int FileFindController::selectCount() const
{
    return int(std::count_if(m_results.cbegin(), m_results.cend(), [](const auto &e) { return e.selected; }));
}

bool FileFindController::allSelected() const
{
    return std::all_of(m_results.cbegin(), m_results.cend(), [](const auto &e) { return e.selected; });
}

void FileFindController::setSelectMode(bool on)
{
    if (on == m_selectMode)
        return;
    m_selectMode = on;
    if (!on) {
        for (SelectItem<FileResult> &entry : m_results) entry.selected = false;
    }
    emit changed();
}

void FileFindController::setItemSelect(int index, bool value)
{
    if (index < 0 || index >= m_results.size()) {
        fPrint(QStringLiteral("setItemSelect out of range: ") + QString::number(index));
        return;
    }
    if (m_results[index].selected == value)
        return;
    m_results[index].selected = value;
    emit changed();
}

void FileFindController::setAllItemSelect(bool value)
{
    for (SelectItem<FileResult> &entry : m_results) entry.selected = value;
    emit changed();
}

bool FileFindController::underSmartAlbum() const
{
    if (!supportSmartAlbum())
        return false;
    return std::any_of(m_results.cbegin(), m_results.cend(),
                       [](const auto &e) { return e.selected && isSmartAlbumSubDIR(e.item.intactFilePath()); });
}

namespace {

// The hits whose kind is being asked, shared by the checks running at once.
struct KindCheck
{
    QList<FileResult> hits;
    QPointer<CancelToken> token;
    qsizetype next = 0;
};

// Takes the next unasked hit until none is left or the search is cancelled.
QCoro::Task<> kindCheckLane(std::shared_ptr<KindCheck> check)
{
    while (check->next < check->hits.size() && !(check->token && check->token->isCancelled())) {
        const qsizetype index = check->next++;
        const QString path = check->hits.at(index).intactFilePath().value_or(QString());
        const DirExistResponse answer = co_await FileHttpClient::get().isDirExist(path, check->token.data());
        if (answer.errorCode == QStringLiteral("0") && answer.data.value_or(false))
            check->hits[index].isFolder = true;
    }
}

}  // namespace

QCoro::Task<QList<FileResult>> FileFindController::markFolders(QList<FileResult> hits, QPointer<CancelToken> token)
{
    auto check = std::make_shared<KindCheck>();
    check->hits = std::move(hits);
    check->token = token;
    std::vector<QCoro::Task<>> lanes;
    const qsizetype count = std::min<qsizetype>(kKindChecks, check->hits.size());
    lanes.reserve(count);
    // Each lane starts at once and runs until its first request goes out.
    for (qsizetype i = 0; i < count; ++i) lanes.push_back(kindCheckLane(check));
    for (QCoro::Task<> &lane : lanes) co_await std::move(lane);
    QList<FileResult> marked = std::move(check->hits);
    co_return marked;
}

void FileFindController::updateItemMovement(const NasFile &file, const QString &folder)
{
    if (folder.isEmpty())
        return;
    if (m_isUnderHomeShare && !isHomeShareSubFile(folder)) {
        removeFile(file);
        return;
    }
    // Within the shared space, as in a folder search, the hit stays and shows where it is now.
    for (SelectItem<FileResult> &entry : m_results) {
        if (entry.item.isEquals(file)) {
            entry.item.filepath = folder;
            emit changed();
            return;
        }
    }
}

QCoro::Task<bool> FileFindController::batchMoveFiles(QList<NasFile> files, QString target)
{
    QPointer<FileFindController> self(this);
    // The session's notifier outlives the page; its header shows the progress on every page.
    QPointer<FileMovementNotifier> notifier(&requireFileMovement());
    const int pauseMs = m_movePauseMs;
    const int settleMs = m_moveSettleMs;
    const int total = int(files.size());
    int done = 0;
    int moved = 0;
    for (const NasFile &file : files) {
        if (notifier)
            notifier->updateProgress(done, total);
        const QString from = file.intactPath().value_or(QString());
        const QString to = getFileRemotePath(target, file.name).value_or(target);
        QElapsedTimer clock;
        clock.start();
        const NasVoidResponse response = co_await FileHttpClient::get().renameDir(from, to);
        co_await QCoro::sleepFor(std::chrono::milliseconds(pauseMs));
        Log::shared().info(
            QStringLiteral("fileOp"),
            QStringLiteral("moveFile(from: %1 to: %2) costTime %3ms").arg(from, to).arg(clock.elapsed()));
        co_await QCoro::sleepFor(std::chrono::milliseconds(settleMs));
        if (response.success()) {
            if (self)
                self->updateItemMovement(file, extractFilepath(to).value_or(QString()));
            ++moved;
        }
        ++done;
    }
    if (notifier)
        notifier->updateResult(moved, moved == 0 ? 3 : (moved == total ? 2 : 4));
    co_return true;
}
