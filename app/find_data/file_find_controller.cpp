/*
 * Runs a keyword search below one folder, keeps the hits with their selection, then finds out
 * which hits are folders, and moves files in batches. doSearch() cancels what ran before, takes a
 * new serial, awaits the find request and stores the filtered, sorted hits; learnKinds() then
 * starts a lookup whose listings and single checks report back through markFolders(). These steps
 * are coroutines, so after a co_await the controller may be gone or a newer search may have begun.
 * A QPointer is therefore tested before the controller is touched, and m_searchSerial decides
 * whether an answer still counts.
 */
#include "find_data/file_find_controller.h"

#include "find_data/find_highlight.h"

#include <core/logger/log.h>
#include <core/pelvarin/wx_file_entity.h>
#include <http/cancel_token.h>
#include <protocol/file_list_const/file_list_const.h>
#include <protocol/http/file_http_client.h>
#include <vmodel/file_movement_notifier.h>

#include <QCoroTimer>
#include <QTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

const QString kHomeShare = QStringLiteral("/homeshare");

// The suffix test is case-sensitive and comes last, so the name is dereferenced only once it is
// known to be present.
bool isListable(const FileResult &hit)
{
    // ".crash" is the temporary name of an unfinished upload.
    return hit.filepath && hit.filename && hit.filesize && !hit.filename->endsWith(QStringLiteral(".crash"));
}

}  // namespace

QString findStateText(FindState state)
{
    // Indexed by the enumerator's value, so the names must stay in the order of FindState, and a
    // new state needs its name at the same position.
    static const char *const names[] = {"init", "empty", "loading", "success", "error", "timeout", "cancel"};
    return QStringLiteral("FindState.") + QLatin1String(names[int(state)]);
}

FileFindController::FileFindController(QString directory, LoginState *login, FileMovementNotifier *movement,
                                       QObject *parent)
    : FileBaseVModel(login, movement, parent)
    , m_directory(std::move(directory))
    , m_isUnderHomeShare(isPublicSpaceSubDIR(m_directory))
{
    // Registered so that both types can be carried as signal arguments through queued connections.
    qRegisterMetaType<ResponseError>();
    qRegisterMetaType<FindState>();
}

// Cancels the find request and both stages of the kind lookup. The coroutines awaiting them may
// resume after this object is gone; they hold it through a QPointer and stop touching it once that
// is null.
FileFindController::~FileFindController()
{
    if (m_cancelToken)
        m_cancelToken->cancel(QStringLiteral("search page closed"));
    if (m_kindToken)
        m_kindToken->cancel(QStringLiteral("search page closed"));
    if (m_kindCheckToken)
        m_kindCheckToken->cancel(QStringLiteral("search page closed"));
}

// Only stores the keyword; a search starts with doSearch(), which takes its own copy, so a change
// made while one runs does not affect it.
void FileFindController::setKey(const QString &key)
{
    if (key == m_key)
        return;
    m_key = key;
    emit keyChanged(m_key);
}

// The member is written before the signals go out, so a slot that reads state() already sees the
// new value. An unchanged state emits nothing, which is why doSearch() emits changed() itself
// after clearing the hits.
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
    // Refused before anything is cancelled or cleared, so a running search and the hits on show
    // survive an empty keyword.
    if (m_key.isEmpty() && !isAuto) {
        emit toast(QStringLiteral("搜索关键字不能为空"));
        co_return;
    }
    QPointer<FileFindController> self(this);
    // The search this one replaces ends here; its answer is dropped by the serial below.
    if (m_cancelToken)
        m_cancelToken->cancel(QStringLiteral("superseded by a new search"));
    if (m_kindToken)
        m_kindToken->cancel(QStringLiteral("superseded by a new search"));
    if (m_kindCheckToken)
        m_kindCheckToken->cancel(QStringLiteral("superseded by a new search"));
    // The kind lookup just cancelled belongs to an older serial, and its completion handler will
    // not lower the flag, so it is lowered here.
    m_learningKinds = false;
    // The token is a child of the controller and goes with it, hence the QPointer that is tested
    // after the wait.
    QPointer<CancelToken> token = new CancelToken(this);
    m_cancelToken = token;
    // Taken before the wait and compared after it: if this search is number 4 and another starts
    // meanwhile, the member reads 5 and this answer is dropped.
    const quint64 serial = ++m_searchSerial;
    // Copies in the coroutine's own frame, which stay valid for the request even if the controller
    // is destroyed while it runs.
    const QString directory = m_directory;
    const QString key = m_key;
    const bool homeShare = m_isUnderHomeShare;
    m_results.clear();
    setState(FindState::loading);
    // A search that replaces a running one finds the state already loading, so setState() stays
    // silent; this tells the page that the hits were cleared.
    emit changed();

    // A shared owner in the frame keeps the client alive for the length of the request.
    const std::shared_ptr<FileHttpClient> files = sharedClient();
    FileFindResponse response = co_await files->findFileByKey(directory, key, token, homeShare);
    QList<FileResult> listed;
    const QString code = response.errorCode.value_or(QString());
    // Read before the hits are moved out below, since the moved-from list no longer tells whether
    // the answer held any.
    const bool noData = !response.data || response.data->isEmpty();
    if (self && serial == self->m_searchSerial && code == QStringLiteral("0") && response.data) {
        // The hits are this search's alone: moved through, never copied.
        listed = listedHits(std::move(*response.data), homeShare);
    }
    // Asked of the local token, because cancelCurrentRequest() has already set the member to null
    // when the user cancelled.
    const bool cancelled = token && token->isCancelled();
    if (token)
        token->deleteLater();
    if (!self || serial != self->m_searchSerial)
        co_return;
    // Cleared only if it is still this search's token.
    if (m_cancelToken == token)
        m_cancelToken = nullptr;

    // A cancellation wins over an answer that still arrived with code 0: its hits are not shown.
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
        // Needs m_results filled, and runs before the state changes so that folders recognisable
        // from the hits alone are already marked when the page first shows them.
        learnKinds(serial);
        // The answer held hits, but listedHits() may have dropped all of them; that ends as empty
        // too.
        setState(m_results.isEmpty() ? FindState::empty : FindState::success);
        emit changed();
        co_return;
    }
    if (code == QStringLiteral("-4")) {
        setState(FindState::cancel);
        emit toast(QStringLiteral("用户取消了搜索操作"));
        co_return;
    }
    // A missing code is an empty string here and so ends as error. Only a code that parses as a
    // number is passed on: "-5" gives timeout with -5, while a non-numeric one gives error with no
    // number.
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

// Only signals the token and leaves the state at loading; the waiting doSearch() sets the cancel
// state and shows the toast when its request returns. A second call finds no token and does
// nothing.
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

// Builds converted copies on each call, so changing a returned entry's selection does not reach
// the model; use setItemSelect() for that.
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

// With no hits this is true, as std::all_of is for an empty range.
bool FileFindController::allSelected() const
{
    return std::all_of(m_results.cbegin(), m_results.cend(), [](const auto &e) { return e.selected; });
}

// Leaving the mode drops the whole selection, so the next time it is entered nothing is selected
// yet. One changed() covers both.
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

// An index outside the hits, such as one kept from a longer list, is logged and ignored.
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

// Looks at selected hits only, so with nothing selected the answer is false.
bool FileFindController::underSmartAlbum() const
{
    if (!supportSmartAlbum())
        return false;
    return std::any_of(m_results.cbegin(), m_results.cend(),
                       [](const auto &e) { return e.selected && isSmartAlbumSubDIR(e.item.intactFilePath()); });
}

namespace {

// The parent folders still to be listed, shared by the listings running at once, then the hits
// whose kind the listings left unknown, shared by the checks.
struct KindLookup
{
    // Null once the controller is destroyed; the lanes test it before reporting, as they may
    // outlive it.
    QPointer<FileFindController> controller;
    std::shared_ptr<FileHttpClient> files;
    quint64 serial = 0;
    QStringList parents;
    QPointer<CancelToken> token;
    // Index of the next parent to take. A lane reads and advances it without a co_await in
    // between, so on one thread no two lanes take the same parent.
    qsizetype next = 0;
    // What the listings told: the parents listed whole, and the entries seen ("parent\nname").
    QSet<QString> wholeParents;
    // Holds files as well as folders: a hit seen in a listing needs no check of its own, even if
    // its parent was too large to list whole.
    QSet<QString> seen;
    // The checks of single hits, with a deadline of their own once they start.
    QPointer<CancelToken> checkToken;
    int checkTimeoutMs = 0;
    QList<std::pair<QString, QString>> unknown;  // parent and name of each hit still unknown
    qsizetype nextCheck = 0;
};

QString seenKey(const QString &parent, const QString &name)
{
    return parent + QLatin1Char('\n') + name;
}

// Lists the next unlisted parent until none is left or the lookup is cancelled.
QCoro::Task<> kindListingLane(std::shared_ptr<KindLookup> lookup)
{
    // The token also ends the loop when it is null, which happens once the controller that owns it
    // is destroyed.
    while (lookup->next < lookup->parents.size() && lookup->token && !lookup->token->isCancelled()) {
        const QString parent = lookup->parents.at(lookup->next++);
        const NasFileListResponse answer = co_await lookup->files->composeFileList(
            parent, FileFindController::kKindListingRows, 0, lookup->token.data());
        // A failed listing leaves its parent out of wholeParents, so the hits in it fall to the
        // single checks; the lane goes on with the next parent.
        if (!answer.success() || !answer.data || !lookup->controller)
            continue;
        // A page that ends before the rows asked for (each row's offset is the position after it)
        // holds the whole folder: what it does not show as a folder is not one.
        qint64 end = 0;
        QSet<QString> folders;
        for (const NasFile &entry : *answer.data) {
            // An entry without an offset counts as the full row limit, so a folder is never taken
            // as whole on missing data. Offsets 1, 2, 3 give end 3, below 1000, hence whole; a
            // last offset of 1000 does not.
            end = std::max<qint64>(end, entry.offset.value_or(FileFindController::kKindListingRows));
            if (!entry.name)
                continue;
            lookup->seen.insert(seenKey(parent, *entry.name));
            if (entry.isFile == false)
                folders.insert(*entry.name);
        }
        if (end < FileFindController::kKindListingRows)
            lookup->wholeParents.insert(parent);
        if (!folders.isEmpty())
            lookup->controller->markFolders(lookup->serial, parent, folders);
    }
}

// Asks the NAS whether the next unknown hit is a folder, until none is left or the checks are cancelled.
QCoro::Task<> kindCheckLane(std::shared_ptr<KindLookup> lookup)
{
    while (lookup->nextCheck < lookup->unknown.size() && lookup->checkToken && !lookup->checkToken->isCancelled()) {
        const QString parent = lookup->unknown.at(lookup->nextCheck).first;
        const QString name = lookup->unknown.at(lookup->nextCheck).second;
        ++lookup->nextCheck;
        // The root already ends in a slash: "/" and "a" give "/a", while "/b" and "a" give "/b/a".
        const QString path = parent == QStringLiteral("/") ? parent + name : parent + QLatin1Char('/') + name;
        const DirExistResponse answer = co_await lookup->files->isDirExist(path, lookup->checkToken.data());
        if (answer.success() && answer.data.value_or(false) && lookup->controller)
            lookup->controller->markFolders(lookup->serial, parent, QSet<QString>{name});
    }
}

QCoro::Task<> listKindParents(std::shared_ptr<KindLookup> lookup)
{
    std::vector<QCoro::Task<>> lanes;
    // No more lanes than parents: 3 parents get 3 lanes, 20 get 6, and the lanes share the other
    // 14 as they become free.
    const qsizetype count = std::min<qsizetype>(FileFindController::kKindListings, lookup->parents.size());
    lanes.reserve(count);
    // Each lane starts at once and runs until its first request goes out.
    for (qsizetype i = 0; i < count; ++i) lanes.push_back(kindListingLane(lookup));
    // Awaited one after another although they run side by side, so this returns only when the
    // slowest lane has ended.
    for (QCoro::Task<> &lane : lanes) co_await std::move(lane);
}

QString parentOf(const FileResult &hit)
{
    return toSimplePath(hit.filepath).value_or(QString());
}

// The listings first; then one cheap check for each hit they left unknown (its parent too large to
// list whole, or its listing failed or stalled), after the hits show.
QCoro::Task<> learnKindsOf(std::shared_ptr<KindLookup> lookup)
{
    co_await listKindParents(lookup);
    // Tests the check token, not the listing token: a listing deadline cancels only the latter and
    // the checks still run, whereas a new search cancels both, and results() would then no longer
    // be this lookup's hits.
    if (!lookup->controller || !lookup->checkToken || lookup->checkToken->isCancelled())
        co_return;
    for (const SelectItem<FileResult> &entry : lookup->controller->results()) {
        const QString parent = parentOf(entry.item);
        const QString name = entry.item.filename.value_or(QString());
        // Skips hits whose kind is settled: already a folder, in a parent listed whole, or seen in
        // a listing. Those without a usable parent or name cannot be asked about.
        if (entry.item.isFolder || parent.isEmpty() || name.isEmpty() || lookup->wholeParents.contains(parent) ||
            lookup->seen.contains(seenKey(parent, name)))
            continue;
        lookup->unknown.append({parent, name});
    }
    if (lookup->unknown.isEmpty())
        co_return;
    const QPointer<CancelToken> checks = lookup->checkToken;
    // Started only now, so time spent on the listings does not shorten the checks. With the token
    // as the timer's context, the timer does not fire once the token is deleted.
    QTimer::singleShot(lookup->checkTimeoutMs, checks.data(), [checks] {
        if (checks)
            checks->cancel(QStringLiteral("kinds took too long"));
    });
    std::vector<QCoro::Task<>> lanes;
    const qsizetype count = std::min<qsizetype>(FileFindController::kKindListings, lookup->unknown.size());
    lanes.reserve(count);
    for (qsizetype i = 0; i < count; ++i) lanes.push_back(kindCheckLane(lookup));
    for (QCoro::Task<> &lane : lanes) co_await std::move(lane);
}

}  // namespace

// Works in two passes over the hits: the first collects every folder that lies above some hit, the
// second marks hits found in that set and gathers the parents of the rest, each once, for the
// lookup.
void FileFindController::learnKinds(quint64 serial)
{
    // A folder that holds another hit is known without asking.
    QSet<QString> holders;
    for (const SelectItem<FileResult> &entry : m_results) {
        QString folder = parentOf(entry.item);
        // Climbs from the hit's folder to the root. A hit in /a/b adds /a/b, /a and /, so a hit
        // that is /a itself is known to be a folder. The climb stops at a folder already held,
        // because its ancestors were added with it.
        while (!folder.isEmpty() && !holders.contains(folder)) {
            holders.insert(folder);
            folder =
                folder == QStringLiteral("/") ? QString() : toSimplePath(extractFilepath(folder)).value_or(QString());
        }
    }
    QStringList parents;
    QSet<QString> listed;
    for (SelectItem<FileResult> &entry : m_results) {
        // A path that cannot be simplified becomes an empty string, which is never among the
        // holders, so such a hit is not marked.
        if (holders.contains(toSimplePath(entry.item.intactFilePath()).value_or(QString()))) {
            entry.item.isFolder = true;
            continue;
        }
        // Newest hits first, so the rows on top learn their kind first.
        const QString parent = parentOf(entry.item);
        if (!parent.isEmpty() && !listed.contains(parent)) {
            listed.insert(parent);
            parents << parent;
        }
    }
    // No parent is left to ask about, so no tokens are made and learningKinds() stays false.
    if (parents.isEmpty())
        return;
    auto lookup = std::make_shared<KindLookup>();
    lookup->controller = this;
    lookup->files = sharedClient();
    lookup->serial = serial;
    lookup->parents = std::move(parents);
    auto *token = new CancelToken(this);
    lookup->token = token;
    m_kindToken = token;
    auto *checks = new CancelToken(this);
    lookup->checkToken = checks;
    lookup->checkTimeoutMs = m_kindTimeoutMs;
    m_kindCheckToken = checks;
    // Set before the work starts, so the completion handler's reset cannot come first.
    m_learningKinds = true;
    // However the listings fare, they end within one request's time-out; so do the checks after them.
    QTimer::singleShot(m_kindTimeoutMs, token, [token] { token->cancel(QStringLiteral("kinds took too long")); });
    QPointer<FileFindController> self(this);
    m_work.start(learnKindsOf(lookup), [self, serial, token, checks] {
        token->deleteLater();
        checks->deleteLater();
        // A replaced search's lookup may finish late; without the serial test it would lower the
        // flag and announce the end while the newer lookup is still running.
        if (!self || serial != self->m_searchSerial)
            return;
        self->m_learningKinds = false;
        emit self->kindsLearned();
    });
}

// Called by the lanes as answers arrive. Neighbouring rows that change are announced as one range:
// if rows 2, 3 and 5 become folders, the signals are (2, 3) and (5, 5).
void FileFindController::markFolders(quint64 serial, const QString &parent, const QSet<QString> &folders)
{
    if (serial != m_searchSerial)
        return;
    int first = -1;
    // Closes the open run, if there is one, at the row before end.
    const auto announce = [this, &first](int end) {
        if (first >= 0)
            emit kindsChanged(first, end - 1);
        first = -1;
    };
    for (int row = 0; row < m_results.size(); ++row) {
        FileResult &hit = m_results[row].item;
        const bool becomes =
            !hit.isFolder && parentOf(hit) == parent && folders.contains(hit.filename.value_or(QString()));
        // A row that already was a folder does not count as a change and so ends the run.
        if (becomes) {
            hit.isFolder = true;
            if (first < 0)
                first = row;
        } else {
            announce(row);
        }
    }
    // Announces a run that reaches the last row, which no later row would close.
    announce(int(m_results.size()));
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

// Moves the files one at a time, each rename and its two pauses finishing before the next begins.
// The list and target are taken by value because the coroutine may go on after the caller and the
// page are gone.
QCoro::Task<bool> FileFindController::batchMoveFiles(QList<NasFile> files, QString target)
{
    QPointer<FileFindController> self(this);
    // The session's notifier outlives the page; its header shows the progress on every page.
    QPointer<FileMovementNotifier> notifier(fileMovement());
    const std::shared_ptr<FileHttpClient> client = sharedClient();
    // The pauses and the client are copied up front, since the members cannot be read once the
    // controller is destroyed mid-batch.
    const int pauseMs = m_movePauseMs;
    const int settleMs = m_moveSettleMs;
    const int total = int(files.size());
    int done = 0;
    int moved = 0;
    for (const NasFile &file : files) {
        // Sent before each file with the number already dealt with: three files report 0, 1 and 2
        // of 3, and the end is told by updateResult() alone.
        if (notifier)
            notifier->updateProgress(done, total);
        const QString from = file.intactPath().value_or(QString());
        const QString to = getFileRemotePath(target, file.name).value_or(target);
        QElapsedTimer clock;
        clock.start();
        const NasVoidResponse response = co_await client->renameDir(from, to);
        co_await QCoro::sleepFor(std::chrono::milliseconds(pauseMs));
        Log::shared().info(
            QStringLiteral("fileOp"),
            QStringLiteral("moveFile(from: %1 to: %2) costTime %3ms").arg(from, to).arg(clock.elapsed()));
        co_await QCoro::sleepFor(std::chrono::milliseconds(settleMs));
        if (response.success()) {
            // The hit is updated only after a successful rename, with the folder part of the new
            // path; a failed file keeps its place, yet counts in done.
            if (self)
                self->updateItemMovement(file, extractFilepath(to).value_or(QString()));
            ++moved;
        }
        ++done;
    }
    // 3 when nothing moved, 2 when everything did, 4 for a part: 3 of 5 moved sends (3, 4). Zero
    // is tested first, so an empty list reports 3 rather than 2.
    if (notifier)
        notifier->updateResult(moved, moved == 0 ? 3 : (moved == total ? 2 : 4));
    co_return true;
}
