/*
 * Runs the file operations of a folder page as coroutines over one shared HTTP client and turns
 * the replies into small result codes. Each operation copies the client pointer before it first
 * waits, and those that touch the view model afterwards check a QPointer to it, so a page may
 * close in the middle of a request. Requests other than deletes carry the token of the view
 * model's work scope. Changes to the shown list go through selectItems(), removeFile() and
 * doRefresh(), which derived view models supply or override.
 */
#include "vmodel/file_base_vmodel.h"

#include "vmodel/file_movement_notifier.h"

#include <protocol/file_list_const/file_list_const.h>
#include <protocol/http/file_http_client.h>

#include <login/feature/feature_manager.h>
#include <login/repository/area_lbs_manager.h>

#include <platform/platform_os.h>

#include <http/cancel_token.h>

#include <QDateTime>
#include <QPointer>

namespace {
bool isChongqing()
{
    return AreaLbsManager::instance().isChongqing();
}

// One path segment: anything else would make a rename a move.
bool isSingleName(const QString &name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(u'\0'));
}

// Needs nothing of the view model and carries no token: a delete the user confirmed goes on when
// its page is gone, with the client of the user it was asked for.
QCoro::Task<int> deleteOne(std::shared_ptr<FileHttpClient> files, NasFile file)
{
    NasVoidResponse response;
    // Only an entry marked as a file is deleted by folder and name; one marked otherwise, or not
    // marked at all, is deleted as a directory by its full path.
    if (file.isFile == true)
        response = co_await files->deleteFile(file.path.value_or(QString()), file.name.value_or(QString()));
    else
        response = co_await files->deleteDir(file.intactPath().value_or(QString()));
    if (response.success())
        co_return 0;
    if (response.offline())
        co_return 2;
    if (response.timeout())
        co_return 1;
    co_return 4;
}

template <typename T>
NasResult resultOf(const NasResponse<T> &response)
{
    // The client's own codes for no network (-6) and time-out (-5) become the page's "2" and "1";
    // other codes pass through toResult().
    if (response.errorCode == QStringLiteral("-6"))
        return {QStringLiteral("2"), response.errorMsg.value_or(QString())};
    if (response.errorCode == QStringLiteral("-5"))
        return {QStringLiteral("1"), response.errorMsg.value_or(QString())};
    return response.toResult();
}
}  // namespace

FileBaseVModel::FileBaseVModel(LoginState *login, QObject *parent) : FileBaseVModel(login, nullptr, parent) {}

// The client is held by shared_ptr so that a running coroutine can keep it alive after this object
// is destroyed.
FileBaseVModel::FileBaseVModel(LoginState *login, FileMovementNotifier *movement, QObject *parent)
    : QObject(parent), m_login(login), m_fileMovement(movement), m_files(std::make_shared<FileHttpClient>(login))
{
}

FileBaseVModel::~FileBaseVModel() = default;

FileMovementNotifier *FileBaseVModel::fileMovement() const
{
    return m_fileMovement.data();
}

bool FileBaseVModel::isMoving() const
{
    // The QPointer turns null when the notifier is destroyed, so the status is read only from a
    // living record.
    return m_fileMovement && m_fileMovement->status() != 0;
}

FileHttpClient &FileBaseVModel::httpClient() const
{
    return *m_files;
}

FileEntryList &FileBaseVModel::selectItems()
{
    if (!m_selectItems)
        m_selectItems.emplace();
    return *m_selectItems;
}

std::function<void()> FileBaseVModel::addRefreshCompleteListener(std::function<void()> callback)
{
    // Ids only count up and are not reused, so calling a remover twice cannot take out a later
    // listener.
    const int id = m_nextListenerId++;
    m_refreshCompleteListeners.insert(id, std::move(callback));
    QPointer<FileBaseVModel> self(this);
    return [self, id] {
        if (self)
            self->m_refreshCompleteListeners.remove(id);
    };
}

void FileBaseVModel::notifyRefreshCompleteInternal()
{
    // Queued calls run after this loop ends, so a callback may add or remove listeners without
    // disturbing the iteration. One already queued still runs if its listener is removed
    // meanwhile, but is dropped when this object is destroyed.
    for (const auto &callback : std::as_const(m_refreshCompleteListeners))
        QMetaObject::invokeMethod(this, callback, Qt::QueuedConnection);
}

QCoro::Task<qint64> FileBaseVModel::volumeLeft()
{
    return fetchVolumeLeft();
}

QCoro::Task<qint64> FileBaseVModel::fetchVolumeLeft()
{
    const std::shared_ptr<FileHttpClient> files = m_files;
    const std::optional<VolumeInfoEntity> volume = co_await files->getVolumeInfo(m_work.token());
    if (!volume)
        co_return -1;
    // Missing figures count as 0: a capacity of 100 with no used figure gives 100.
    co_return volume->capacity.value_or(0) - volume->capacityUsed.value_or(0);
}

QCoro::Task<std::optional<NasFile>> FileBaseVModel::doInitOpenAI()
{
    if (!supportSmartAlbum() || !isRoot())
        co_return std::nullopt;
    QPointer<FileBaseVModel> self(this);
    // Both requests use the token, and the view model may go during the first, so it is held by
    // QPointer rather than as a plain pointer.
    const QPointer<CancelToken> token(m_work.token());
    // The set-up belongs to the user it was asked for, also when it answers after their logout.
    const QPointer<LoginState> login(m_login);
    const std::shared_ptr<FileHttpClient> files = m_files;
    if (login && !login->smartAlbumReady()) {
        const OpenAIResponse init = co_await files->initSmartAlbum(token.data());
        // The flag is stored before the check on the view model, so a finished set-up is
        // remembered even when the page has closed. A failed set-up leaves it unset, and the next
        // call tries again; the folder is asked for either way.
        if (init.success() && login)
            login->setSmartAlbumReady(true);
        if (!self)
            co_return std::nullopt;
    }
    const DirStatResponse stat = co_await files->getDirInfo(token.data());
    co_return stat.data;
}

std::optional<NamedNasFile> FileBaseVModel::doInitShareSpace() const
{
    if (!supportShareSpace() || !isRoot())
        return std::nullopt;
    NamedNasFile share;
    // isFileMatchShareSpaceDIR() recognises the entry by this exact name, so the two literals must
    // stay the same; the page's label is kept apart in displayName.
    share.name = QStringLiteral("homeshare");
    share.isFile = false;
    share.path = kRootDir;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    share.atime = now;
    share.mtime = now;
    share.displayName = QStringLiteral("公共空间");
    return share;
}

bool FileBaseVModel::isSmartRootDIR(const NasFile &entry) const
{
    return FeatureManager::isSmartAlbumIsEnable(login()) && !isChongqing() && entry.isSmartAlbumRootDIR();
}

bool FileBaseVModel::isFileMatchShareSpaceDIR(const NasFile &entry) const
{
    return isRoot() && supportShareSpace() && entry.name == QStringLiteral("homeshare");
}

bool FileBaseVModel::supportShareSpace()
{
    return FeatureManager::featureList().contains(QStringLiteral("share_space")) && !isChongqing();
}

bool FileBaseVModel::supportWxBackup()
{
    // The area rules the feature out on iOS only; elsewhere the feature list alone decides.
    if (platform::Platform::isIOS() && isChongqing())
        return false;
    return FeatureManager::featureList().contains(QStringLiteral("wechat_backup"));
}

bool FileBaseVModel::supportSmartAlbum() const
{
    return FeatureManager::isSmartAlbumIsEnable(login()) && !isChongqing();
}

QCoro::Task<NasResult> FileBaseVModel::createDir(QString directory)
{
    QPointer<FileBaseVModel> self(this);
    const QPointer<CancelToken> token(m_work.token());
    const std::shared_ptr<FileHttpClient> files = m_files;
    // Asking first lets an existing folder be answered with "5" before any create request is made.
    const DirExistResponse exist = co_await files->isDirExist(directory, token.data());
    if (!exist.success())
        co_return resultOf(exist);
    if (exist.data.value_or(false))
        co_return NasResult{QStringLiteral("5"), exist.errorMsg.value_or(QString())};
    const NasVoidResponse created = co_await files->createDir(directory, token.data());
    if (!created.success())
        co_return resultOf(created);
    // The refresh is awaited, so the caller gets "0" only after it has finished, unlike in
    // renameFileName(). With the view model gone, the folder still counts as created.
    if (self)
        co_await self->doRefresh(true);
    co_return NasResult{QStringLiteral("0"), created.errorMsg.value_or(QString())};
}

QCoro::Task<NasResult> FileBaseVModel::renameFileName(NasFile file, QString newName)
{
    // The name is checked before any request, as it becomes part of a remote path below.
    if (!isSingleName(newName))
        co_return NasResult{kNameRefused, kFileNameIllegal};
    QPointer<FileBaseVModel> self(this);
    // A plain pointer is enough here: only one of the two branches runs, and it passes the token
    // on before the coroutine first waits.
    CancelToken *token = m_work.token();
    const std::shared_ptr<FileHttpClient> files = m_files;
    NasVoidResponse response;
    if (file.isFile == true) {
        response =
            co_await files->renameFile(file.path.value_or(QString()), file.name.value_or(QString()), newName, token);
    } else {
        // A directory is renamed by full source and target paths, while a file is given as folder,
        // old name and new name.
        const QString target = getFileRemotePath(file.path, newName).value_or(newName);
        response = co_await files->renameDir(file.intactPath().value_or(QString()), target, token);
    }
    if (response.success()) {
        if (self) {
            // Entries are matched against the file as it was passed in, with its old name. Looping
            // over the mutable list also makes FileEntryList drop its kept key bytes, which the
            // new name could make wrong.
            for (SelectItem<NasFile> &entry : self->selectItems()) {
                if (entry.item == file)
                    entry.item.name = newName;
            }
            // Not awaited: the answer does not wait for the new listing.
            self->work().start(self->doRefresh(true));
        }
        co_return NasResult{QStringLiteral("0"), response.errorMsg.value_or(QString())};
    }
    if (response.offline())
        co_return NasResult{QStringLiteral("2"), response.errorMsg.value_or(QString())};
    if (response.timeout())
        co_return NasResult{QStringLiteral("1"), response.errorMsg.value_or(QString())};
    // A name already in use gets the same "5" that createDir() gives for an existing folder.
    if (response.nameTaken())
        co_return NasResult{QStringLiteral("5"), response.errorMsg.value_or(QString())};
    co_return response.toResult();
}

QCoro::Task<int> FileBaseVModel::deleteFile(NasFile file)
{
    // Returns the free function's task directly, so nothing here is touched later; the shown list
    // is left for the caller to update.
    return deleteOne(m_files, std::move(file));
}

QCoro::Task<BatchOpResult> FileBaseVModel::batchDeleteFiles(QList<SelectItem<NasFile>> items)
{
    QPointer<FileBaseVModel> self(this);
    const std::shared_ptr<FileHttpClient> files = m_files;
    QList<FileOpResult> results;
    for (const SelectItem<NasFile> &entry : items) {
        // Deletes run one at a time and a failure does not stop the rest: if the second of three
        // times out, the codes are 0, 1, 0. The loop also goes on once the view model is gone,
        // only without updating its list.
        const int code = co_await deleteOne(files, entry.item);
        results.append(FileOpResult{code});
        if (code == 0 && self)
            self->removeFile(entry.item);
    }
    const BatchOpResult batch(results);
    // removeFile() does not notify, so one changed() at the end covers all removed entries; a
    // batch in which nothing was deleted emits none.
    if (self && (batch.partSuccess() || batch.success()))
        self->updateState();
    co_return batch;
}

QCoro::Task<int> FileBaseVModel::isFileExist(NasFile file)
{
    bool exists = false;
    std::optional<QString> code;
    CancelToken *token = m_work.token();
    // The requests' client stays with them when the view model goes first.
    const std::shared_ptr<FileHttpClient> files = m_files;
    if (file.isFile == true) {
        const FileExistResponse r =
            co_await files->isFileExist(file.path.value_or(QString()), file.name.value_or(QString()), token);
        exists = r.data.value_or(false);
        code = r.errorCode;
    } else {
        const DirExistResponse r = co_await files->isDirExist(file.intactPath().value_or(QString()), token);
        exists = r.data.value_or(false);
        code = r.errorCode;
    }
    // Existence is judged only when the request itself succeeded; a reply of "0" without data
    // counts as not existing and gives 3.
    if (code == QStringLiteral("0"))
        co_return exists ? 0 : 3;
    if (code == QStringLiteral("-6"))
        co_return 2;
    if (code == QStringLiteral("-5"))
        co_return 1;
    co_return 4;
}

QCoro::Task<bool> FileBaseVModel::batchMoveFiles(QList<NasFile>, QString)
{
    // The base tries no move and says so; view models that can move files override this.
    co_return false;
}

bool FileBaseVModel::hasRequestOpenAI() const
{
    return m_login && m_login->smartAlbumReady();
}

void FileBaseVModel::setHasRequestOpenAI(bool done)
{
    // Once the login state is gone the value is dropped, and hasRequestOpenAI() goes on answering
    // false.
    if (m_login)
        m_login->setSmartAlbumReady(done);
}
