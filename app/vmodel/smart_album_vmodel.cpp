/*
 * Loads the smart album folder page by page, together with the list of albums, and tracks which
 * photos are marked. doRefresh() decides whether a load may run and handles how it ends;
 * loadPage() does the work, fetching the albums first on a refresh and then one page of files. The
 * list, the listed offset and the generation number are shared between loads, so code that resumes
 * after a wait checks that the object still exists and that its generation is current before
 * touching them. Views learn of most changes through changed().
 */
#include "vmodel/smart_album_vmodel.h"

#include "vmodel/file_list_vmodel.h"

#include <protocol/file_list_const/file_list_const.h>
#include <protocol/http/file_http_client.h>
#include <protocol/http/list_protos.h>

#include <core/logger/log.h>
#include <http/cancel_token.h>

#include <QSet>

#include <algorithm>
#include <exception>

void printStream(const QString &message)
{
    Log::shared().info(QStringLiteral("streamFlow"), message);
}

SmartAlbumVModel::SmartAlbumVModel(LoginState *login, FileMovementNotifier *movement, QObject *parent)
    : FileBaseVModel(login, movement, parent)
{
}

SmartAlbumVModel::~SmartAlbumVModel()
{
    // The token is created as a child of this object, so it needs cancelling here but no separate
    // deletion.
    if (m_cancelToken)
        m_cancelToken->cancel();
}

FileListVModel *SmartAlbumVModel::parentVModel() const
{
    return m_parent;
}

void SmartAlbumVModel::setParentVModel(FileListVModel *parent)
{
    m_parent = parent;
}

QString SmartAlbumVModel::root() const
{
    return kSmartAlbumDir;
}

QCoro::Task<> SmartAlbumVModel::doRefresh(bool refresh)
{
    return doRefresh(refresh, kActionDefault);
}

QCoro::Task<> SmartAlbumVModel::doRefresh(bool refresh, int action)
{
    // A next page is dropped while a refresh or another page runs. A refresh may start over a
    // running page, whose answer the generation check in loadPage() then discards.
    if (m_state == RefreshState::loading || (!refresh && m_pageLoading)) {
        // A reload asked for while one runs (after a delete, a move, a return to the albums) runs
        // once that one ends: the running one may have listed the folder before the change.
        if (refresh && m_state == RefreshState::loading) {
            // This is a flag and not a queue: several requests during one load lead to a single
            // rerun, with the action of the last.
            m_reloadAfterLoad = true;
            m_reloadAction = action;
        }
        co_return;
    }
    QPointer<SmartAlbumVModel> self(this);
    try {
        co_await loadPage(refresh, action);
    } catch (const std::exception &e) {
        Log::shared().warning(QStringLiteral("fileModule"),
                              QStringLiteral("smart album load failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log::shared().warning(QStringLiteral("fileModule"), QStringLiteral("smart album load failed"));
    }
    if (!self)
        co_return;
    // Whatever ended the load, it must not stay loading: every later refresh would be ignored.
    if (m_state == RefreshState::loading) {
        m_state = RefreshState::fail;
        emit changed();
    }
    if (refresh && m_reloadAfterLoad) {
        // Cleared before the rerun starts, so a request arriving during that rerun can set it
        // again.
        m_reloadAfterLoad = false;
        co_await doRefresh(true, m_reloadAction);
    }
}

QCoro::Task<> SmartAlbumVModel::loadPage(bool refresh, int action)
{
    QPointer<SmartAlbumVModel> self(this);
    if (refresh) {
        // Outdates the page loads still waiting: one begun at generation 3 finds 4 when it resumes
        // and leaves the list alone.
        ++m_generation;
        m_state = RefreshState::loading;
        filePrint(QStringLiteral("doRefresh on page of: smart_album"));
        co_await fetchAlbums();
        if (!self)
            co_return;
        m_noMore = false;
        if (!m_enableClassify && action == kActionUpload)
            m_enableClassify = true;
        // Lets the view show the albums while the file listing is still to come.
        emit changed();
    }
    int limit = refresh ? 102 : 100;
    // The large page is good for one load; clearing the flag returns the next one to the usual
    // limit.
    if (useLargePage()) {
        limit = 1000;
        setUseLargePage(false);
    }
    if (!m_cancelToken)
        m_cancelToken = new CancelToken(this);
    const qint64 offset = refresh ? 0 : m_listedOffset;
    const quint64 generation = m_generation;
    m_pageLoading = !refresh;
    // Holding the client here keeps it alive until the listing has answered.
    const std::shared_ptr<FileHttpClient> files = sharedClient();
    const FileListResponse listing = co_await files->getFileList(kSmartAlbumDir, limit, offset, m_cancelToken.data());
    if (!self)
        co_return;
    if (!refresh)
        m_pageLoading = false;
    // A refresh started meanwhile owns the list now.
    if (generation != m_generation)
        co_return;
    const NasFileListResponse response = FileHttpClient::composeFromListing(listing);
    FileEntryList &items = selectItems();
    if (response.success()) {
        m_state = RefreshState::finish;
        // A reload while photos are marked keeps the marks of the photos still listed.
        QSet<QString> marked;
        if (refresh) {
            for (const SelectItem<NasFile> &entry : std::as_const(items))
                if (entry.selected)
                    marked.insert(entry.item.intactPath().value_or(QString()));
            items.clear();
            m_listedOffset = 0;
        }
        const qsizetype rows = listing.data ? listing.data->rows : 0;
        if (rows > 0 && response.data) {
            // The NAS counts every row of a page, "." and "..", folders and unfinished uploads too.
            m_noMore = rows < limit;
            // Taken from the whole answer, so rows filtered out below still move the next page
            // forward.
            m_listedOffset = std::max(m_listedOffset, listing.data->highestOffset.value_or(0));
            for (const NasFile &file : *response.data) {
                if (file.isFile.value_or(false) && !file.name.value_or(QString()).endsWith(QStringLiteral(".crash")))
                    items.append(SelectItem<NasFile>{
                        m_selectMode && marked.contains(file.intactPath().value_or(QString())), file});
            }
            // Numbers the whole list before the sort: entries already held come first in their
            // present order, then the new ones.
            for (qsizetype i = 0; i < items.size(); ++i) items[i].item.index = i;
            // Sorts everything, since an entry of a new page may belong between older ones. Being
            // stable, it leaves equal entries in the order they had.
            items.stableSort([](const SelectItem<NasFile> &a, const SelectItem<NasFile> &b) {
                return a.item.compareTo(b.item) < 0;
            });
        } else {
            m_noMore = true;
        }
    } else {
        // A failure leaves the entries and the offset as they were, even on a refresh, so paging
        // can go on from there. Only with nothing listed yet does it end.
        if (m_listedOffset == 0)
            m_noMore = true;
        if (response.offline())
            m_state = RefreshState::offline;
        else if (response.timeout())
            m_state = RefreshState::timeout;
        else
            m_state = RefreshState::fail;
    }
    emit changed();
    // Next pages, failed refreshes and refreshes that leave the list empty do not announce
    // completion.
    if (refresh && m_state == RefreshState::finish && !items.isEmpty())
        notifyRefreshCompleteInternal();
}

QCoro::Task<> SmartAlbumVModel::fetchAlbums()
{
    QPointer<SmartAlbumVModel> self(this);
    const OpenAIResponse answer = co_await httpClient().initSmartAlbum(work().token());
    if (!self)
        co_return;
    // A failed answer keeps what was shown.
    if (answer.errorCode != QStringLiteral("0"))
        co_return;
    m_albums.clear();
    qint64 index = 0;
    for (NasAlbum album : answer.data.value_or(QList<NasAlbum>())) {
        if (album.filecount.value_or(0) <= 0)
            continue;
        // Skipped albums take no number: file counts 5, 0 and 3 give indexes 0 and 1 to the first
        // and third.
        album.index = index++;
        m_albums << album;
    }
    std::stable_sort(m_albums.begin(), m_albums.end(),
                     [](const NasAlbum &a, const NasAlbum &b) { return a.compareTo(b) < 0; });
    m_albumEmpty = m_albums.isEmpty();
}

bool SmartAlbumVModel::isMatch(const std::optional<QString> &remoteDir) const
{
    // Nothing matches in select mode, whatever the directory.
    if (m_selectMode || !remoteDir || *remoteDir != kSmartAlbumDir)
        return false;
    printStream(QStringLiteral("hit data on smart_album_page: ") + *remoteDir);
    return true;
}

std::optional<SelectItem<NasFile>> SmartAlbumVModel::getItem(int index) const
{
    const QList<SelectItem<NasFile>> items = fileItems();
    if (index < 0 || index >= items.size())
        return std::nullopt;
    return items.at(index);
}

int SmartAlbumVModel::count() const
{
    // selectItems() is not const, hence the cast; only the size is read.
    return int(const_cast<SmartAlbumVModel *>(this)->selectItems().size());
}

// Looks only at entries in the list, so it can be lower than the offset loadPage() continues from,
// which also counts filtered rows.
qint64 SmartAlbumVModel::offset() const
{
    qint64 largest = 0;
    for (const SelectItem<NasFile> &entry : fileItems()) largest = std::max(largest, entry.item.offset.value_or(0));
    return largest;
}

QList<SelectItem<NasFile>> SmartAlbumVModel::fileItems() const
{
    // Returns the list by value, so changing the result does not change the entries held here.
    return const_cast<SmartAlbumVModel *>(this)->selectItems();
}

void SmartAlbumVModel::setSelectMode(bool on)
{
    m_selectMode = on;
    // Leaving select mode drops every mark, so the next selection starts empty.
    if (!on) {
        for (SelectItem<NasFile> &entry : selectItems()) entry.selected = false;
    }
    emit changed();
}

void SmartAlbumVModel::setItemSelect(int index, bool selected)
{
    FileEntryList &items = selectItems();
    // An index outside the list is ignored and notifies nobody.
    if (index < 0 || index >= items.size())
        return;
    items[index].selected = selected;
    emit changed();
}

void SmartAlbumVModel::setAllItemSelect(bool selected)
{
    for (SelectItem<NasFile> &entry : selectItems()) entry.selected = selected;
    emit changed();
}

int SmartAlbumVModel::selectCount() const
{
    const QList<SelectItem<NasFile>> items = fileItems();
    return int(std::count_if(items.cbegin(), items.cend(), [](const SelectItem<NasFile> &e) { return e.selected; }));
}

bool SmartAlbumVModel::allSelected() const
{
    const QList<SelectItem<NasFile>> items = fileItems();
    // all_of() is true for an empty list, so emptiness is tested first to keep nothing from
    // counting as all selected.
    return !items.isEmpty() &&
           std::all_of(items.cbegin(), items.cend(), [](const SelectItem<NasFile> &e) { return e.selected; });
}

void SmartAlbumVModel::removeItemWithPath(const QString &path)
{
    FileEntryList &items = selectItems();
    items.removeIf([&path](const SelectItem<NasFile> &e) { return e.item.intactPath() == path; });
    // Emitted even when no entry had the path.
    emit changed();
}

// Unlike removeItemWithPath(), this emits no changed().
void SmartAlbumVModel::removeFile(const NasFile &file)
{
    FileEntryList &items = selectItems();
    items.removeIf([&file](const SelectItem<NasFile> &e) { return e.item.intactPath() == file.intactPath(); });
}

QCoro::Task<bool> SmartAlbumVModel::batchMoveFiles(QList<NasFile> files, QString target)
{
    // The move is handed to the parent view model; without one, or once it is destroyed, the
    // result is false and nothing is moved.
    QPointer<FileListVModel> parent = m_parent;
    if (!parent)
        co_return false;
    co_return co_await parent->batchMoveFiles(std::move(files), std::move(target));
}
