/*
 * Holds the state behind one folder page and moves it between folders. Navigation and loading go
 * through a single FolderListing: doRefresh begins a load, waits for its page and hands it to
 * takePage, which filters, sorts and merges the rows into the folder's node that the accessors and
 * selection methods read. Coroutines that use the object after a wait hold a QPointer and test it
 * first, since the page may close meanwhile. batchMoveFiles notes target folders as stale, and
 * exit2Previous reloads such a folder when it comes back on top.
 */
#include "vmodel/file_list_vmodel.h"

#include "vmodel/file_movement_notifier.h"

#include <core/config/config.h>
#include <core/logger/log.h>
#include <login/feature/feature_manager.h>
#include <login/local/local_storage.h>
#include <protocol/ext/total_order.h>
#include <protocol/http/file_http_client.h>

#include <kit/path_join.h>

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>

namespace {
const QString kSmartGuideKey = QStringLiteral("key_show_smart_photo_guide");

}  // namespace

QVariantMap CapacityState::toJson() const
{
    return {{QStringLiteral("total"), total}, {QStringLiteral("used"), used}};
}

QString CapacityState::percentage() const
{
    // This is the warning threshold, not the share in use. The cast cuts any fraction: the default
    // 0.8 gives 80%, and 0.855 would give 85%.
    return QString::number(int(threshold * 100)) + QLatin1Char('%');
}

FileListVModel::FileListVModel(QString rootPath, LoginState *login, FileMovementNotifier *movement, QObject *parent)
    : FileBaseVModel(login, movement, parent)
    , m_rootPath(std::move(rootPath))
    , m_listing(new FolderListing(sharedClient(), this))
{
    // The root has to be on the stack before notifyPageChange(), which reads directory(). No
    // listener can be registered yet, so that call only records the root as the last directory.
    m_listing->push(m_rootPath);
    m_lastDirectory.reset();
    notifyPageChange();
    m_pathHistory.append(m_rootPath);
    m_appBarState.sortType = SortTypeStore::instance().current();
    if (FeatureManager::smartAlbumsShown(login)) {
        QPointer<FileListVModel> self(this);
        // The stored setting arrives later. Until then m_showSmartGuide is false and the guide
        // stays hidden.
        work().start(LocalStorage::fetch(kSmartGuideKey), [self](std::optional<QString> stored) {
            if (!self)
                return;
            // Only a stored "false" hides the guide; a missing value or any other text shows it.
            self->m_showSmartGuide = !stored || *stored != QStringLiteral("false");
            filePrint(QStringLiteral("current showSmartGuide: ") +
                      (self->m_showSmartGuide ? QStringLiteral("true") : QStringLiteral("false")));
        });
    }
}

FileListVModel::~FileListVModel()
{
    // A listing still running must not resume into a dead view model.
    m_listing->cancel();
    m_staleDirectories.clear();
}

void FileListVModel::notifyPageChange()
{
    const std::optional<QString> to = directory();
    // Listeners run from a copy, so one may add or remove listeners while being called. One
    // removed during the round is still called in that round.
    const auto listeners = m_pageChangeListeners;
    for (const PathListener &listener : listeners) listener(m_lastDirectory, to);
    m_lastDirectory = to;
}

int FileListVModel::addPageChangeListener(PathListener listener)
{
    // Both listener maps draw from this counter, so an id handed to the wrong remove method
    // matches nothing there.
    const int id = m_nextListenerId++;
    m_pageChangeListeners.insert(id, std::move(listener));
    return id;
}

void FileListVModel::removePageChangeListener(int id)
{
    m_pageChangeListeners.remove(id);
}

QCoro::Task<DirEnterResult> FileListVModel::enter2Directory(QString directory)
{
    QPointer<FileListVModel> self(this);
    const DirEnterResult entered = co_await m_listing->enter(directory);
    // Without a push, the recorded directory and the path history stay as they are and no listener
    // hears of it.
    if (!self || !entered.pushed())
        co_return entered;
    // The folder under the new top is the one just left, so listeners get it as "from".
    m_lastDirectory = m_listing->directoryBelow(1);
    notifyPageChange();
    m_pathHistory.append(directory);
    // The special codes below only tell the caller what kind of folder was entered; it has been
    // pushed and announced like any other.
    if (FeatureManager::smartAlbumsShown(login()) && isSmartAlbumRootDIR(directory))
        co_return DirEnterResult{DirEnterCode::smartAlbumRoot};
    if (isPublicSpaceRootDIR(directory))
        co_return DirEnterResult{DirEnterCode::publicSpaceRoot};
    co_return entered;
}

QCoro::Task<bool> FileListVModel::exit2Previous(std::optional<QString> directory)
{
    // This comes before the check below, so a running load is stopped even when the exit is then
    // refused.
    m_listing->cancel();
    // A named directory is left only if it is the one on top and not kRootDir. Without a name,
    // whatever is on top is popped.
    if (directory && (*directory != this->directory() || *directory == kRootDir))
        co_return false;
    // Must be read before pop(), after which directory() names the folder returned to.
    m_lastDirectory = this->directory();
    m_listing->pop();
    // With the last folder gone there is nothing to show, so neither the page listeners nor
    // changed() are triggered.
    if (m_listing->isEmpty())
        co_return true;
    notifyPageChange();
    if ((!directory || (!m_pathHistory.isEmpty() && *directory == m_pathHistory.last())) && !m_pathHistory.isEmpty())
        m_pathHistory.removeLast();
    const std::optional<QString> current = this->directory();
    if (current && m_staleDirectories.contains(*current)) {
        // The mark is cleared before the wait, so a move that finishes during the reload can set
        // it again and cause another one later.
        m_staleDirectories.removeAll(*current);
        co_await doRefresh(true);
        co_return true;
    }
    // setSortType() orders only the folder on top, so this one may still be in the order that was
    // chosen before a deeper folder was opened.
    sortEntries(currentNode()->items);
    emit changed();
    co_return true;
}

QCoro::Task<> FileListVModel::doRefresh(bool refresh)
{
    int pageSize = refresh ? 102 : 100;
    if (useLargePage()) {
        pageSize = 1000;
        // The large page is a one-time request: the load that uses it clears it.
        setUseLargePage(false);
    }
    const FolderListing::Load load = m_listing->begin(refresh, pageSize);
    // The listing may decline to start a load; the page is then only told to read the state again.
    if (!load.valid()) {
        emit changed();
        co_return;
    }
    QPointer<FileListVModel> self(this);
    std::optional<NasFile> extra;
    if (refresh) {
        // Asked for on a refresh only, so later pages never bring the extra entry again.
        extra = co_await doInitOpenAI();
        if (!self)
            co_return;
    }
    const FolderPage page = co_await m_listing->fetch(load);
    if (!self)
        co_return;
    takePage(page, refresh, extra);
}

void FileListVModel::takeAnswer(bool refresh, const FileListResponse &listing)
{
    // Begin and settle run without a wait between them. Unlike doRefresh, this neither adds an
    // extra entry nor reads or clears the large-page flag.
    const FolderListing::Load load = m_listing->begin(refresh, refresh ? 102 : 100);
    takePage(m_listing->settle(load, listing), refresh, std::nullopt);
}

void FileListVModel::takePage(const FolderPage &page, bool refresh, const std::optional<NasFile> &extra)
{
    if (page.outcome == FolderLoadOutcome::applied) {
        // The rows go to the node the page names, which need not be the folder on screen.
        FileHierarchyNode &node = *page.node;
        // Listing positions go on from the entries already there, so entries equal by the chosen
        // order keep the listing's order and every new one comes after the old ones it equals.
        qint64 next = node.items.isEmpty() ? 0 : node.nextIndex;
        QList<SelectItem<NasFile>> arrived;
        arrived.reserve(page.entries.size() + 1);
        // The extra entry skips passesFilters() and goes first. It depends on the number of rows
        // answered, so it appears even if the filters drop all of them.
        if (extra && page.answeredRows > 0)
            arrived.append(SelectItem<NasFile>{false, *extra});
        for (const NasFile &file : page.entries) {
            if (passesFilters(file))
                arrived.append(SelectItem<NasFile>{false, file});
        }
        // Positions are given after filtering and before sorting. With next at 5, three arrivals
        // get 5, 6 and 7, and the following page starts at 8.
        for (SelectItem<NasFile> &entry : arrived) entry.item.index = next++;
        node.nextIndex = next;
        // Only the page is sorted; the folder, already in order, takes it in by merging.
        const EntryOrder order = entryOrder();
        const auto less = [&order](const SelectItem<NasFile> &a, const SelectItem<NasFile> &b) {
            return order.compare(a.item, b.item) < 0;
        };
        std::stable_sort(arrived.begin(), arrived.end(), less);
        // By name, a probe reads the entry's name key as well as the entry.
        const bool byName = order.sortType == SortType::name && !order.smartSubAlbum;
        const auto touch = [byName](const SelectItem<NasFile> &entry) {
            if (byName)
                entry.item.prefetchNameKey();
        };
        QList<qsizetype> inserted;
        if (byName) {
            // The name order's key: the group compare() puts first, then the name's key.
            const auto keyOf = [&order](const SelectItem<NasFile> &entry) {
                // The view does not own its bytes: the entry's name key must stay alive and
                // unchanged while the merge uses it.
                return FileEntryList::SortKey{order.group(entry.item), QByteArrayView(entry.item.nameKey())};
            };
            inserted = node.items.mergeSorted(std::move(arrived), less, touch, keyOf, order.smartAlbumsShown ? 1 : 0);
        } else {
            inserted = node.items.mergeSorted(std::move(arrived), less, touch);
        }
        // The positions refer to this node's list, so they are announced only when it is the
        // current folder.
        if (!inserted.isEmpty() && page.node == m_listing->current())
            emit entriesInserted(inserted);
    }
    const bool finished = page.outcome == FolderLoadOutcome::applied && m_listing->state() == RefreshState::finish;
    // Set only by a completed refresh and only until setHasPop() has been called; later pages do
    // not ask for the check.
    if (!m_hasPop && finished && refresh)
        m_capacityCheckPending = true;
    emit changed();
    // Announced only for the bottom folder of the stack and only when it has entries.
    if (refresh && finished && m_listing->depth() == 1 && !page.node->items.isEmpty())
        notifyRefreshCompleteInternal();
}

bool FileListVModel::passesFilters(const NasFile &entry) const
{
    if (accountFlags().isSub && entry.isSmartAlbumRootDIR())
        return false;
    // An entry that does not say whether it is a file or a folder is dropped.
    if (!entry.isFile)
        return false;
    // The suffix test is case-sensitive and applies to files only; a folder with such a name
    // stays.
    if (*entry.isFile && entry.name.value_or(QString()).endsWith(QStringLiteral(".crash")))
        return false;
    // A smart sub-album shows files only, so its folders are left out.
    if (underSmartSubAlbum())
        return *entry.isFile && !entry.isSmartAlbumRootDIR();
    return !isSmartRootDIR(entry);
}

FileListVModel::EntryOrder FileListVModel::entryOrder() const
{
    return EntryOrder{FeatureManager::smartAlbumsShown(login()), underSmartSubAlbum(), m_appBarState.sortType};
}

uchar FileListVModel::EntryOrder::group(const NasFile &entry) const
{
    // With smart albums not shown, the album root gets no place of its own and is grouped by
    // isFile like other entries.
    if (smartAlbumsShown && entry.isSmartAlbumRootDIR())
        return 0;
    return entry.isFile.value_or(false) ? 2 : 1;
}

int FileListVModel::EntryOrder::compare(const NasFile &a, const NasFile &b) const
{
    const uchar groupA = group(a);
    const uchar groupB = group(b);
    if (groupA != groupB)
        return groupA < groupB ? -1 : 1;
    // Inside a smart sub-album the chosen sort type has no effect beyond the grouping.
    if (smartSubAlbum)
        return a.compareTo(b);
    int c = 0;
    switch (sortType) {
        case SortType::name:
            c = a.compareByName(b);
            break;
        case SortType::size:
            // A missing size counts as 0: sizes 30, none and 10 come out as 30, 10, none.
            c = total_order::descending(a.size.value_or(0), b.size.value_or(0));
            break;
        case SortType::time:
            return a.compareTo(b);
    }
    // Equal by the chosen order: the listing order keeps the sort total.
    return c != 0 ? c : a.compareTo(b);
}

void FileListVModel::sortEntries(FileEntryList &items) const
{
    const EntryOrder order = entryOrder();
    items.stableSort([&order](const SelectItem<NasFile> &a, const SelectItem<NasFile> &b) {
        return order.compare(a.item, b.item) < 0;
    });
}

void FileListVModel::setSortType(SortType type)
{
    if (type == m_appBarState.sortType)
        return;
    // Set before the sort below, which reads it through entryOrder(). A page still loading is also
    // merged by the new type, as takePage() reads it on arrival.
    m_appBarState.sortType = type;
    // Saving runs in the background; the new order is shown without waiting for it.
    work().start(SortTypeStore::instance().setSortType(type));
    if (FileHierarchyNode *node = currentNode())
        sortEntries(node->items);
    emit changed();
}

QList<SelectItem<NasFile>> FileListVModel::fileItems() const
{
    const FileHierarchyNode *node = currentNode();
    // Callers get a list of their own, so changing it does not alter the folder.
    return node ? node->items.toList() : QList<SelectItem<NasFile>>();
}

std::optional<NasFile> FileListVModel::getItem(int index) const
{
    const FileHierarchyNode *node = currentNode();
    if (!node || index < 0 || index >= node->items.size())
        return std::nullopt;
    return node->items.at(index).item;
}

bool FileListVModel::isEmpty() const
{
    const FileHierarchyNode *node = currentNode();
    // With no folder open the answer is false: "empty" means an open folder without entries.
    return node && node->items.isEmpty();
}

QString FileListVModel::buildDirectory(const std::optional<QString> &name) const
{
    return kit::joinPath(directory().value_or(QString()), name.value_or(QString()));
}

bool FileListVModel::underSmartAlbum() const
{
    return FeatureManager::smartAlbumsShown(login()) && isSmartAlbumRootDIR(directory());
}

bool FileListVModel::underSmartSubAlbum() const
{
    return FeatureManager::smartAlbumsShown(login()) && isSmartAlbumSubDIR(directory());
}

bool FileListVModel::underPublicSpace() const
{
    return isPublicSpaceSubDIR(directory());
}

bool FileListVModel::isPublicSpaceRoot() const
{
    return isPublicSpaceRootDIR(directory());
}

bool FileListVModel::underBackupDIR() const
{
    return supportWxBackup() && isUnderBackupDIR(directory());
}

bool FileListVModel::showSmartGuide() const
{
    return FeatureManager::smartAlbumsShown(login()) && m_showSmartGuide;
}

QCoro::Task<> FileListVModel::setSmartGuide()
{
    filePrint(QStringLiteral("set smartGuide: false"));
    if (!m_showSmartGuide)
        co_return;
    QPointer<FileListVModel> self(this);
    // The flag changes only after the save, so the guide stays visible until then.
    co_await LocalStorage::save(kSmartGuideKey, QStringLiteral("false"));
    if (!self)
        co_return;
    m_showSmartGuide = false;
    emit changed();
}

QCoro::Task<> FileListVModel::tryDismissSmartGuide()
{
    if (showSmartGuide())
        co_await setSmartGuide();
}

QCoro::Task<std::optional<CapacityState>> FileListVModel::fetchCapacityState()
{
    // The local pointer keeps the client alive through the wait, and nothing of this object is
    // used afterwards, so the page may close meanwhile.
    const std::shared_ptr<FileHttpClient> files = sharedClient();
    const std::optional<VolumeInfoEntity> volume = co_await files->getVolumeInfo(work().token());
    if (!volume)
        co_return std::nullopt;
    CapacityState state;
    // A missing figure becomes 0, which capacityWarning() handles without dividing by it.
    state.total = volume->capacity.value_or(0);
    state.used = volume->capacityUsed.value_or(0);
    co_return state;
}

std::optional<CapacityWarning> FileListVModel::capacityWarning(const CapacityState &state)
{
    std::optional<double> ratio;
    // Used 850 of 1000 gives 0.85 and a low warning, 995 gives 0.995 and a full one. Used 5 of 0
    // is taken as 1.0, while 0 of 0 leaves no ratio and no warning.
    if (state.total > 0)
        ratio = double(state.used) / double(state.total);
    else if (state.used > 0)
        ratio = 1.0;
    // A ratio exactly at the threshold already warns.
    if (!ratio || *ratio < state.threshold)
        return std::nullopt;
    const QString tel = Config::openNasTel();
    CapacityWarning warning;
    if (*ratio >= 0.99) {
        warning.level = CapacityWarning::Level::full;
        warning.title = QStringLiteral("存储空间已满");
        warning.text =
            QStringLiteral(
                "您的硬盘空间已满，无法再存储新的内容，请升级套餐可获得更大的空间容量。升级请拨打Corvane服务电话") +
            tel + QStringLiteral("～");
    } else {
        warning.level = CapacityWarning::Level::low;
        warning.title = QStringLiteral("存储空间不足");
        // The text names the threshold, not the actual share: at 0.85 it still says 80%.
        warning.text = QStringLiteral("您的硬盘空间已使用超过") + state.percentage() +
                       QStringLiteral("，升级套餐可获得更大的空间容量。升级请拨打Corvane服务电话") + tel +
                       QStringLiteral("～");
    }
    return warning;
}

FolderOpen FileListVModel::folderOpen(const NasFile &folder) const
{
    // Suspension is tested first, so it closes the shared space too.
    if (accountFlags().suspended)
        return FolderOpen::suspended;
    if (isFileMatchShareSpaceDIR(folder))
        return FolderOpen::shareSpace;
    return FolderOpen::enter;
}

void FileListVModel::setSelectMode(bool on)
{
    m_appBarState.selectMode = on;
    // Leaving select mode clears the marks, so the next selection in this folder starts from none.
    if (!on) {
        if (FileHierarchyNode *node = currentNode()) {
            for (SelectItem<NasFile> &entry : node->items) entry.selected = false;
        }
    }
    emit changed();
}

void FileListVModel::setItemSelect(int index, bool value)
{
    FileHierarchyNode *node = currentNode();
    // Outside select mode, or with an index beyond the list, the call is ignored and changed() is
    // not emitted.
    if (!m_appBarState.selectMode || !node || index < 0 || index >= node->items.size())
        return;
    node->items[index].selected = value;
    emit changed();
}

void FileListVModel::setAllItemSelect(bool value)
{
    FileHierarchyNode *node = currentNode();
    if (!m_appBarState.selectMode || !node)
        return;
    for (SelectItem<NasFile> &entry : node->items) entry.selected = value;
    emit changed();
}

int FileListVModel::selectCount() const
{
    const FileHierarchyNode *node = currentNode();
    if (!node)
        return 0;
    // The marks live in the entries themselves and are counted on each call, so removing an entry
    // needs no counter update.
    return int(std::count_if(node->items.begin(), node->items.end(),
                             [](const SelectItem<NasFile> &entry) { return entry.selected; }));
}

bool FileListVModel::allSelected() const
{
    const FileHierarchyNode *node = currentNode();
    // std::all_of is true for an empty range, so an empty folder must be ruled out first.
    if (!node || node->items.isEmpty())
        return false;
    return std::all_of(node->items.begin(), node->items.end(),
                       [](const SelectItem<NasFile> &entry) { return entry.selected; });
}

FileEntryList &FileListVModel::selectItems()
{
    if (FileHierarchyNode *node = currentNode())
        return node->items;
    return FileBaseVModel::selectItems();  // no folder: an empty list of the base
}

void FileListVModel::removeFile(const NasFile &file)
{
    // Removes every equal entry but does not emit changed(); that is left to the caller.
    if (FileHierarchyNode *node = currentNode())
        node->items.removeIf([&file](const SelectItem<NasFile> &entry) { return entry.item == file; });
}

bool FileListVModel::isParentDir(const QString &a, const QString &b)
{
    return a != b && a.contains(b);
}

int FileListVModel::addFileMovementListener(PathListener listener)
{
    // Calling an empty std::function throws, so none is stored. Ids start at 1, so 0 can stand for
    // "not added".
    if (!listener)
        return 0;
    const int id = m_nextListenerId++;
    m_fileMovementListeners.insert(id, std::move(listener));
    return id;
}

void FileListVModel::removeFileMovementListener(int id)
{
    m_fileMovementListeners.remove(id);
}

void FileListVModel::notifyFileMovement(const QString &from, const QString &to)
{
    const auto listeners = m_fileMovementListeners;
    for (const PathListener &listener : listeners) listener(from, to);
}

bool FileListVModel::isMatch(const std::optional<QString> &remoteFolder) const
{
    if (underSmartAlbum() || !remoteFolder || m_listing->isEmpty())
        return false;
    return *remoteFolder == directory();
}

QCoro::Task<bool> FileListVModel::batchMoveFiles(QList<NasFile> files, QString target)
{
    // Entries already in the target need no move; false tells the caller that nothing was started.
    if (directory() == target)
        co_return false;
    QPointer<FileListVModel> self(this);
    // The notifier outlives every page but not its session, so a move never writes into the next
    // user's record; the folder the entries came from may be left meanwhile.
    QPointer<FileMovementNotifier> notifier(fileMovement());
    const std::shared_ptr<FileHttpClient> client = sharedClient();
    // Sharing ownership keeps the source folder's node alive even if it is popped while the moves
    // run.
    const std::shared_ptr<FileHierarchyNode> origin = m_listing->current();
    const int total = int(files.size());
    int processed = 0;
    int moved = 0;
    for (const NasFile &file : files) {
        if (notifier)
            notifier->updateProgress(processed, total);
        const QString from = file.intactPath().value_or(QString());
        const QString to = getFileRemotePath(target, file.name).value_or(target);
        QElapsedTimer clock;
        clock.start();
        const NasVoidResponse response = co_await client->renameDir(from, to);
        Log::shared().info(
            QStringLiteral("fileOp"),
            QStringLiteral("moveFile(from: %1 to: %2) costTime %3ms").arg(from, to).arg(clock.elapsed()));
        // The pause applies after failures too. The member can be read only while the page exists;
        // otherwise 100 ms is used.
        const std::chrono::milliseconds pause(self ? m_movePauseMs : 100);
        co_await QCoro::sleepFor(pause);
        if (response.success()) {
            // Tested again after the waits. If the page has closed, the moves go on and are
            // counted, but no list or listener is touched.
            if (self) {
                if (isParentDir(file.path.value_or(QString()), target) && !m_staleDirectories.contains(target))
                    m_staleDirectories.append(target);
                // On screen, the removal is followed by changed(). If the user has gone elsewhere,
                // the kept node is corrected quietly, so the entry is gone on return.
                if (origin && m_listing->current() == origin) {
                    removeFile(file);
                    emit changed();
                } else if (origin) {
                    origin->items.removeIf([&file](const SelectItem<NasFile> &entry) { return entry.item == file; });
                }
                notifyFileMovement(from, to);
            }
            ++moved;
        }
        // A failed move is counted as processed and does not stop the rest.
        ++processed;
    }
    if (notifier)
        notifier->updateResult(moved, moved == 0 ? 3 : (moved == total ? 2 : 4));
    // True means the batch ran to its end, even if no entry could be moved; the outcome itself
    // goes to the notifier.
    co_return true;
}
