/*
 * Backs a picker that walks through folders and collects images. The FolderListing holds the stack
 * of folder nodes; doRefresh() loads a page into a node, filters, sorts and, at the root, places
 * the special entries, then emits changed(), on which FileSelectRows syncs its rows. Entering or
 * leaving a folder only moves the stack, so entries come with a later doRefresh(). m_direHierarchy
 * mirrors that stack and must be pushed and popped with it. Picked images are kept apart from the
 * nodes and matched by full path.
 */
#include "vmodel/file_select_notifier.h"

#include <core/logger/log.h>
#include <core/utils/sort_util.h>
#include <login/feature/feature_manager.h>
#include <protocol/file_list_const/file_list_const.h>
#include <protocol/http/file_http_client.h>

#include <kit/path_join.h>

#include <QHash>

#include <algorithm>

namespace {
const QString kSmartAlbumName = QStringLiteral("智能相册");

// Name order made total: equal names fall back to the full path.
int byName(const NasFile &a, const NasFile &b)
{
    const int c = SortUtil::sortByName(a.name.value_or(QString()), b.name.value_or(QString()));
    if (c != 0)
        return c;
    return SortUtil::sortByName(a.intactPath().value_or(QString()), b.intactPath().value_or(QString()));
}

bool isSmartAlbumEntry(const NasFile &entry)
{
    // An entry whose isFile is unset does not match, as an empty optional never equals false.
    return entry.path == kRootDir && entry.name == kSmartAlbumName && entry.isFile == false;
}
}  // namespace

FileSelectRows::FileSelectRows(FileSelectNotifier *vmodel) : CountedRowsModel(vmodel), m_vmodel(vmodel)
{
    connect(vmodel, &FileBaseVModel::changed, this, &FileSelectRows::sync);
}

QVariant FileSelectRows::data(const QModelIndex &index, int role) const
{
    const FileHierarchyNode *node = m_vmodel->currentNode();
    const int row = index.isValid() ? sourceRow(index.row()) : -1;
    // The node can hold fewer entries than the rows last synced, for instance after removeFile(),
    // so a row past its end answers with nothing.
    if (!node || row < 0 || row >= node->items.size())
        return {};
    const SelectItem<NasFile> &entry = node->items.at(row);
    switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return entry.item.name.value_or(QString());
        case IsFileRole:
            return entry.item.isFile.value_or(false);
        case SelectedRole:
            return m_vmodel->isSelected(entry.item);
        default:
            return {};
    }
}

quint64 FileSelectRows::rowKey(int row) const
{
    const FileHierarchyNode *node = m_vmodel->currentNode();
    if (!node || row >= node->items.size())
        return quint64(row);
    // Entries without a full path all share the hash of the empty string.
    return qHash(node->items.at(row).item.intactPath().value_or(QString()));
}

std::optional<quint64> FileSelectRows::rowDigest(int row) const
{
    const FileHierarchyNode *node = m_vmodel->currentNode();
    if (!node || row >= node->items.size())
        return std::nullopt;
    const NasFile &f = node->items.at(row).item;
    // The picked state is part of the digest because picking changes how a row looks without
    // touching the file. Missing sizes and times count as -1, which keeps them distinct from a
    // real 0.
    return qHashMulti(0, f.name.value_or(QString()), f.path.value_or(QString()), int(f.isFile.value_or(false)),
                      f.size.value_or(-1), f.mtime.value_or(-1), f.atime.value_or(-1), f.localPath.value_or(QString()),
                      f.assetPath.value_or(QString()), m_vmodel->isSelected(f));
}

void FileSelectRows::sync()
{
    const FileHierarchyNode *node = m_vmodel->currentNode();
    const int count = m_vmodel->count();
    // Compares the node, not the count: two folders with 40 entries each still cause a reset. The
    // stored pointer is only compared, never dereferenced, so it may outlast its node.
    if (node != m_node) {
        m_node = node;
        resetRows(count);
        return;
    }
    resizeRows(count);
}

FileSelectNotifier::FileSelectNotifier(LoginState *login, FileSelectAction action, bool imagesOnlyUpload,
                                       std::optional<QString> startDirectory, QObject *parent)
    : FileBaseVModel(login, parent)
    , m_action(action)
    , m_startDirectory(startDirectory.value_or(kRootDir))
    , m_listing(new FolderListing(sharedClient(), this))
    , m_imagesOnlyUpload(imagesOnlyUpload)
{
    m_rows = new FileSelectRows(this);
    // The root goes in first and each ancestor follows, so leaving a deep start folder passes
    // through every level. A start of /a/b gives three levels: the root, a below it, and b below
    // that.
    pushLevel(kRootDir);
    if (m_startDirectory != kRootDir) {
        QStringList segments;
        for (const QString &segment : m_startDirectory.split(QLatin1Char('/'))) {
            // The leading slash of /a/b yields an empty first piece, which would otherwise add a
            // level of its own. Trimming is only for the test; a name keeps its spaces.
            if (!segment.trimmed().isEmpty())
                segments << segment;
        }
        filePrint(QStringLiteral("current directory intact-splits: [") + segments.join(QStringLiteral(", ")) +
                  QLatin1Char(']'));
        QString path = kRootDir;
        for (const QString &segment : std::as_const(segments)) {
            path = kit::joinPath(path, segment);
            pushLevel(path);
        }
        filePrint(QStringLiteral("current _direHierarchy: [") + m_direHierarchy.join(QStringLiteral(", ")) +
                  QLatin1Char(']'));
    }
    // Nothing has emitted changed() yet, so the rows are tied to the start folder by hand.
    m_rows->sync();
}

FileSelectNotifier::~FileSelectNotifier()
{
    // A listing still running must not resume into a dead view model.
    m_listing->cancel();
}

void FileSelectNotifier::pushLevel(const QString &path)
{
    // Every push goes to both stacks; a path missing from one would make exit2Previous() drop the
    // wrong level.
    m_listing->push(path);
    m_direHierarchy.append(path);
}

bool FileSelectNotifier::isEmpty() const
{
    return count() == 0;
}

SelectItem<NasFile> FileSelectNotifier::getItem(int index) const
{
    const FileHierarchyNode *node = currentNode();
    if (!node || index < 0 || index >= node->items.size()) {
        Log::shared().warning(QStringLiteral("fileModule"),
                              QStringLiteral("picker row out of range: ") + QString::number(index));
        return {};
    }
    // Returned by value, so the caller's item survives a reload or a removal.
    return node->items.at(index);
}

bool FileSelectNotifier::underSmartAlbum() const
{
    return FeatureManager::smartAlbumsShown(login()) && isSmartAlbumRootDIR(directory());
}

bool FileSelectNotifier::isPublicSapceRoot() const
{
    return isPublicSpaceRootDIR(directory());
}

bool FileSelectNotifier::imageFilter(const NasFile &file)
{
    static const QStringList kImages = {QStringLiteral(".png"), QStringLiteral(".jpeg"), QStringLiteral(".jpg"),
                                        QStringLiteral(".gif")};
    const std::optional<QString> suffix = fileSuffix(file.name);
    // The suffix is compared with its dot, after trimming and lowercasing, so ".JPG " passes as
    // ".jpg". A name without a suffix, or with one outside the list, is refused.
    return suffix && kImages.contains(suffix->trimmed().toLower());
}

bool FileSelectNotifier::isListed(const NasFile &entry) const
{
    bool keep = false;
    if (m_action == FileSelectAction::imageSelect) {
        // An entry of unknown type is dropped here; below this line isFile has a value.
        if (!entry.isFile)
            return false;
        if (*entry.isFile)
            keep = imageFilter(entry);
        else
            keep = !underSmartAlbum() || imageFilter(entry);
    } else {
        // All other purposes choose a folder, so only entries known to be folders remain; an unset
        // isFile is not equal to false.
        keep = entry.isFile == false;
    }
    return keep && !m_movedFolders.contains(entry.intactPath().value_or(QString()));
}

void FileSelectNotifier::excludeMovedFolders(const QList<NasFile> &moved)
{
    // Replaces the earlier set. The filter runs as pages are loaded, so entries already in a node
    // stay until they are loaded again.
    m_movedFolders.clear();
    for (const NasFile &file : moved) {
        // Here an unset isFile counts as a folder, so a doubtful entry is excluded too.
        if (file.isFile != true)
            m_movedFolders << file.intactPath().value_or(QString());
    }
}

PickerEntryAction FileSelectNotifier::entryAction(const NasFile &entry) const
{
    if (m_action == FileSelectAction::imageSelect && entry.isFile == true)
        return PickerEntryAction::previewImage;
    if (m_action == FileSelectAction::backup)
        return PickerEntryAction::chooseFolder;
    // Moves made up of images alone skip this refusal and enter the album like any folder.
    if (m_action == FileSelectAction::movement && FeatureManager::smartAlbumsShown(login()) &&
        entry.isSmartAlbumRootDIR() && !m_imagesOnlyUpload)
        return PickerEntryAction::refuseSmartAlbumMove;
    return PickerEntryAction::enterFolder;
}

MoveTargetCheck FileSelectNotifier::checkMoveTarget(const QList<NasFile> &moved) const
{
    const std::optional<QString> target = directory();
    // One file from elsewhere is enough to accept: moving two files of folder A and one of B into
    // A passes. An empty list counts as sameFolder, since all_of is true for no elements.
    const bool same =
        std::all_of(moved.cbegin(), moved.cend(), [&target](const NasFile &f) { return f.path == target; });
    return same ? MoveTargetCheck::sameFolder : MoveTargetCheck::accepted;
}

void FileSelectNotifier::sortEntries(FileEntryList &items) const
{
    const auto compare = [this](const NasFile &a, const NasFile &b) {
        if (m_action == FileSelectAction::backup)
            return a.compareTo(b);
        if (m_action == FileSelectAction::imageSelect) {
            const bool fileA = a.isFile.value_or(false);
            const bool fileB = b.isFile.value_or(false);
            // While picking images, folders come before files and names decide only within each
            // group. An unset isFile sorts as a folder.
            if (fileA != fileB)
                return fileA ? 1 : -1;
        }
        return byName(a, b);
    };
    // Sorts the whole node, not just the new page, because a later page can hold names that belong
    // between earlier ones.
    items.stableSort(
        [&](const SelectItem<NasFile> &a, const SelectItem<NasFile> &b) { return compare(a.item, b.item) < 0; });
}

void FileSelectNotifier::placeRootEntries(FileHierarchyNode &node)
{
    FileEntryList &items = node.items;
    // Must run after sorting, which would move these entries away from the top. It runs again for
    // each root page that brings entries: those placed earlier are taken out and put back, so they
    // do not double.
    std::optional<SelectItem<NasFile>> smart;
    if (FeatureManager::smartAlbumsShown(login())) {
        const auto it = std::find_if(items.begin(), items.end(),
                                     [](const SelectItem<NasFile> &e) { return isSmartAlbumEntry(e.item); });
        if (it != items.end()) {
            // Copied before the erase, which invalidates the iterator. If smartMode below is
            // false, the entry is not put back and so disappears from the list.
            smart = *it;
            items.erase(it);
        }
    }
    std::optional<SelectItem<NasFile>> share;
    const bool shareMode = m_action == FileSelectAction::upload || m_action == FileSelectAction::imageSelect ||
                           m_action == FileSelectAction::aiShade;
    if (supportShareSpace() && shareMode) {
        const auto it = std::find_if(items.begin(), items.end(), [this](const SelectItem<NasFile> &e) {
            return e.item.isFile == false && isFileMatchShareSpaceDIR(e.item);
        });
        if (it != items.end()) {
            share = *it;
            // The listing did not contain the shared space, so an entry is built for it if one can
            // be had.
            items.erase(it);
        } else if (const std::optional<NamedNasFile> entry = doInitShareSpace()) {
            share = SelectItem<NasFile>{false, *entry};
        }
    }
    const bool smartMode = m_imagesOnlyUpload || m_action == FileSelectAction::backup ||
                           m_action == FileSelectAction::imageSelect || m_action == FileSelectAction::aiShade;
    if (smart && smartMode)
        items.insert(0, *smart);
    // Inserted at 0 after the smart album, so the order becomes shared space, smart album, then
    // the sorted rest.
    if (share)
        items.insert(0, *share);
    if (supportWxBackup()) {
        items.removeIf([](const SelectItem<NasFile> &e) { return isUnderBackupDIR(e.item.intactPath()); });
    }
}

QCoro::Task<void> FileSelectNotifier::doRefresh(bool refresh, std::function<void()> func, std::optional<int> action)
{
    Q_UNUSED(action)
    QPointer<FileSelectNotifier> self(this);
    co_await doRefresh(refresh);
    // Runs after a failed or refused load as well, so it signals the end of the attempt, not
    // success. It is skipped if the view model died during the wait.
    if (self && func)
        func();
}

QCoro::Task<> FileSelectNotifier::doRefresh(bool refresh)
{
    const FolderListing::Load load = m_listing->begin(refresh, kPageSize);
    if (!load.valid()) {
        // No load was started, yet views still get a signal to read the current state.
        emit changed();
        co_return;
    }
    QPointer<FileSelectNotifier> self(this);
    if (refresh) {
        co_await doInitOpenAI();
        // The object may be destroyed during any co_await, so this check has to come before the
        // next use of a member.
        if (!self)
            co_return;
    }
    FolderPage page;
    if (underSmartAlbum() && m_action != FileSelectAction::imageSelect) {
        // Folders are never picked inside the smart album: nothing to ask the NAS for.
        FileListResponse nothing;
        nothing.errorCode = QStringLiteral("0");
        // Settling an empty reply ends the load begun above in the same way as a fetched one,
        // without a request.
        page = m_listing->settle(load, nothing);
    } else {
        page = co_await m_listing->fetch(load);
        if (!self)
            co_return;
    }
    if (page.outcome == FolderLoadOutcome::applied && !page.entries.isEmpty()) {
        // Fills the node the page was loaded for; currentNode() may be another folder by the time
        // the reply arrives.
        FileHierarchyNode &node = *page.node;
        const bool sub = accountFlags().isSub;
        for (const NasFile &entry : std::as_const(page.entries)) {
            // Sub-accounts never get the smart album's root, whatever the purpose.
            if (sub && entry.isSmartAlbumRootDIR())
                continue;
            if (isListed(entry))
                node.items.append(SelectItem<NasFile>{false, entry});
        }
        sortEntries(node.items);
        if (node.isRoot())
            placeRootEntries(node);
    }
    emit changed();
}

void FileSelectNotifier::removeFile(const NasFile &file)
{
    // Looks only in the current folder and emits nothing, so the rows keep their old count until
    // the next changed().
    if (FileHierarchyNode *node = currentNode())
        node->items.removeIf([&](const SelectItem<NasFile> &e) { return e.item == file; });
}

QCoro::Task<DirEnterResult> FileSelectNotifier::enter2Directory(QString directory)
{
    QPointer<FileSelectNotifier> self(this);
    const DirEnterResult entered = co_await m_listing->enter(directory);
    // The path is added only if the listing really pushed a level, which keeps both stacks equally
    // deep. The result is a local, so it can be returned even when the object is gone.
    if (self && entered.pushed())
        m_direHierarchy.append(directory);
    co_return entered;
}

QCoro::Task<bool> FileSelectNotifier::exit2Previous(std::optional<QString> directory)
{
    // A given path acts as a guard against stale requests: in /a/b, asking to leave /a returns
    // false, while asking to leave /a/b pops one level.
    if (directory && (*directory != this->directory() || *directory == kRootDir))
        co_return false;
    // Never above the start of the chain: the root stays on the stack.
    if (m_listing->depth() <= 1)
        co_return false;
    m_listing->pop();
    if (!m_direHierarchy.isEmpty() && (!directory || m_direHierarchy.last() == *directory))
        m_direHierarchy.removeLast();
    co_return true;
}

QCoro::Task<RemoteNameCheck> FileSelectNotifier::checkRemoteName(QString directory, QString name)
{
    using Outcome = RemoteNameCheck::Outcome;
    // Nothing of this object is used after the wait, which is why there is no QPointer check as in
    // doRefresh(). Code added below that touches a member needs one.
    const FileExistResponse exist = co_await httpClient().isFileExist(directory, name, work().token());
    if (exist.success()) {
        // A successful reply without data counts as a free name.
        if (exist.data.value_or(false))
            co_return RemoteNameCheck{Outcome::taken, 0};
        co_return RemoteNameCheck{Outcome::free, 3};
    }
    if (exist.offline())
        co_return RemoteNameCheck{Outcome::offline, 2};
    if (exist.timeout())
        co_return RemoteNameCheck{Outcome::timeout, 1};
    co_return RemoteNameCheck{Outcome::failed, 4};
}

int FileSelectNotifier::maxLimit() const
{
    if (!m_maxLimit) {
        // Read before the page set it: choose nothing rather than anything.
        Log::shared().warning(QStringLiteral("fileModule"), QStringLiteral("picker limit read before it was set"));
        return 0;
    }
    // A negative limit is passed on as it is; pickImage() treats it as no limit.
    return *m_maxLimit;
}

QStringList FileSelectNotifier::selectedPaths() const
{
    QStringList paths;
    for (const NasFile &file : m_selectedImages) paths << file.intactPath().value_or(QString());
    return paths;
}

bool FileSelectNotifier::isSelected(const NasFile &file) const
{
    // Matching by path keeps an image picked after a reload even if its size or times changed. The
    // path list is rebuilt on each call, and the rows ask once per entry, so the cost grows with
    // rows times picks.
    return selectedPaths().contains(file.intactPath().value_or(QString()));
}

void FileSelectNotifier::notifySelection()
{
    emit changed();
    // A copy, because a listener may add or remove listeners while the loop runs. One removed
    // during the round is still called in it. They run in order of registration, as the map is
    // sorted by id.
    const auto listeners = m_changeListeners;
    for (const auto &listener : listeners) listener();
}

ImagePick FileSelectNotifier::pickImage(const NasFile &file)
{
    // Tested before the limit, so an image picked earlier answers alreadyPicked even when the
    // picker is full or closed.
    if (isSelected(file))
        return ImagePick::alreadyPicked;
    const int limit = maxLimit();
    if (limit == 0)
        return ImagePick::closed;
    // With a limit of 9, the ninth image is added and the tenth refused.
    if (limit > 0 && selectCount() >= limit)
        return ImagePick::limitReached;
    appendImage(file);
    return ImagePick::added;
}

bool FileSelectNotifier::appendImage(const NasFile &file)
{
    if (isSelected(file))
        return false;
    // No limit is applied here; callers that need one go through pickImage().
    m_selectedImages.append(file);
    notifySelection();
    return true;
}

bool FileSelectNotifier::removeImage(const NasFile &file)
{
    const QString path = file.intactPath().value_or(QString());
    // Returns before notifying, so listeners do not run when nothing changed.
    if (!selectedPaths().contains(path))
        return false;
    m_selectedImages.removeIf([&](const NasFile &f) { return f.intactPath().value_or(QString()) == path; });
    notifySelection();
    return true;
}

std::function<void()> FileSelectNotifier::addChangeListener(std::function<void()> listener)
{
    // Ids are not reused, so a remover called late or twice cannot take away another listener.
    const int id = m_nextListenerId++;
    m_changeListeners.insert(id, std::move(listener));
    QPointer<FileSelectNotifier> self(this);
    // The remover may outlive the view model and then does nothing. Dropping it without a call
    // leaves the listener registered for as long as the view model lives.
    return [self, id] {
        if (self)
            self->m_changeListeners.remove(id);
    };
}
