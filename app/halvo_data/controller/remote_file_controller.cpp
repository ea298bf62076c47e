/*
 * Walks cameras, day folders and recordings as a chain of levels, loads the level shown and posts
 * selected recordings as copy jobs. enterItem puts a new level on top and exitItem returns to its
 * parent, whose loaded entries are still there. doRefresh has doRefreshImpl make the request for
 * the current level, then applies the answer if that level is still the one shown. Since levels
 * can change during a wait, the coroutines copy what they need beforehand and check afterwards
 * that the controller still exists. Changes reach the view through notify, which brings the row
 * model up to date before it emits updated.
 */
#include "halvo_data/controller/remote_file_controller.h"

#include "halvo_data/internal/controller/remote_file_rows.h"

#include "halvo_data/http/remote_http_client.h"
#include "halvo_data/internal/entity/halvo_util.h"
#include "halvo_data/internal/entity/remote_device.h"
#include "halvo_data/internal/entity/remote_dir.h"
#include <core/json/safety_json.h>
#include <http/cancel_token.h>

namespace {

// Compares what follows the last dot, ignoring case: "a.PS" matches, while "a.ps.mp4", a name
// without a dot and a missing name do not.
bool isPsRecording(const RemoteFile &file)
{
    const QString name = file.name.value_or(QString());
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && name.mid(dot + 1).toLower() == QLatin1String("ps");
}

}  // namespace

// Derives what a level lists from the entry that opened it: no parent means cameras, a level
// opened from a camera lists folders, and one opened from a folder lists recordings.
RemoteType RemoteFileController::Level::hierarchy() const
{
    if (!parent || !item)
        return RemoteType::dev;
    return item->type() == RemoteType::dev ? RemoteType::dir : RemoteType::file;
}

RemoteFileController::RemoteFileController(LoginState *login, QObject *parent)
    : QObject(parent), m_recordings(std::make_shared<RemoteHttpClient>(login))
{
    m_current = std::make_shared<Level>();
    // The callback looks the row up in whichever level is current at the time of the call. The raw
    // pointer it returns is kept alive by that level's children, so it should not be stored.
    m_rows = new RemoteFileRows([this](int row) { return itemAt(row).get(); }, this);
}

RemoteFileController::~RemoteFileController()
{
    if (m_cancelToken)
        m_cancelToken->cancel();
}

void RemoteFileController::onInit()
{
    // A fresh root drops the whole chain of levels. Its children are unset, which count treats as
    // zero.
    m_current = std::make_shared<Level>();
    m_state = RefreshState::init;
    m_rows->restart(0);
}

int RemoteFileController::count() const
{
    return m_current && m_current->children ? int(m_current->children->size()) : 0;
}

QAbstractItemModel *RemoteFileController::rows()
{
    return m_rows;
}

RemoteFileSystem::Ptr RemoteFileController::itemAt(int index) const
{
    if (!m_current || !m_current->children || index < 0 || index >= m_current->children->size())
        return nullptr;
    return m_current->children->at(index);
}

RemoteType RemoteFileController::currentHierarchy() const
{
    return m_current ? m_current->hierarchy() : RemoteType::dev;
}

QString RemoteFileController::currentItemName() const
{
    if (currentHierarchy() == RemoteType::dev)
        return QString::fromUtf8(kRootTitle);
    // The item can't be null here, because hierarchy reports anything but the camera level only
    // when both parent and item are set.
    return m_current->item->displayName().value_or(QString());
}

RemoteFileSystem::Ptr RemoteFileController::currentCamera() const
{
    switch (currentHierarchy()) {
        case RemoteType::dev:
            return nullptr;
        case RemoteType::dir:
            return m_current->item;
        case RemoteType::file:
            // At the recordings level the item is the folder, so the camera is one level down the
            // chain.
            return m_current->parent ? m_current->parent->item : nullptr;
    }
    return nullptr;
}

CancelToken *RemoteFileController::cancelToken()
{
    if (!m_cancelToken)
        m_cancelToken = new CancelToken(this);
    return m_cancelToken;
}

// The model is synchronised first, so whoever handles updated finds a row count that matches
// count().
void RemoteFileController::notify()
{
    m_rows->sync(count());
    emit updated();
}

// Requests one page of the current level and decodes it without changing the level or the paging.
// A failed answer comes back with no entries and served at 0.
QCoro::Task<RemoteFileController::LevelAnswer> RemoteFileController::doRefreshImpl(int pageNo)
{
    QPointer<RemoteFileController> self(this);
    // Level, camera code and folder name are copied before the wait, because the user may move to
    // another level while the request runs. At the root the item is null, and the casts then give
    // null and empty strings.
    const RemoteType level = currentHierarchy();
    const RemoteFileSystem::Ptr camera = currentCamera();
    const auto *device = dynamic_cast<const RemoteDevice *>(camera.get());
    const QString deviceCode = device ? device->deviceSn.value_or(QString()) : QString();
    const auto *folder = dynamic_cast<const RemoteDIR *>(m_current->item.get());
    const QString packageName = folder ? folder->packageName.value_or(QString()) : QString();
    CancelToken *token = cancelToken();
    // This local reference keeps the client alive during the wait even if the controller is
    // destroyed.
    const std::shared_ptr<RemoteHttpClient> recordings = m_recordings;
    LevelAnswer out;
    switch (level) {
        case RemoteType::dev:
            out.response = co_await recordings->fetchDevices(token);
            break;
        case RemoteType::dir:
            out.response = co_await recordings->fetchDirectories(deviceCode, token);
            break;
        case RemoteType::file:
            out.response = co_await recordings->fetchRemoteFilesByPage(deviceCode, pageNo, packageName, token);
            break;
    }
    if (!self || !out.response.isSuccess())
        co_return out;
    const QVariant data = out.response.data.variant();
    // Counts the raw entries before filtering. Paging depends on this number, as a page of 20 with
    // three ".ps" entries is still a full page.
    out.served = int(safetyParseList(data).value_or(QVariantList()).size());
    // Returns nullopt for an entry to leave out: one that is not a map, or a ".ps" recording.
    const std::function<std::optional<RemoteFileSystem::Ptr>(const QVariant &)> factory =
        [level, deviceCode, packageName](const QVariant &raw) -> std::optional<RemoteFileSystem::Ptr> {
        const std::optional<QVariantMap> map = safetyParseMap(raw);
        if (!map)
            return std::nullopt;
        switch (level) {
            case RemoteType::dev:
                return RemoteDevice::fromJson(*map);
            case RemoteType::dir:
                return RemoteDIR::fromJson(*map);
            case RemoteType::file:
                break;
        }
        std::shared_ptr<RemoteFile> file = RemoteFile::fromJson(*map);
        // The camera code and folder come from the request, not from the entry's own data.
        file->setPath(deviceCode, packageName);
        if (isPsRecording(*file))
            return std::nullopt;
        return file;
    };
    out.entries = HalvoUtil::parseList(factory, data);
    co_return out;
}

// Loads the first page or the next one into the level that was current at the start. The page
// number is moved before the request and moved back on failure, so a retry asks for the same page
// again.
QCoro::Task<void> RemoteFileController::doRefresh(bool refresh, std::function<void()> func, std::optional<int>)
{
    QPointer<RemoteFileController> self(this);
    if (refresh) {
        m_hasMore = false;
        m_pageNum = 1;
    } else {
        ++m_pageNum;
    }
    m_state = RefreshState::loading;
    const quint64 serial = ++m_loadSerial;
    // Holding the level also keeps its address from being reused, so comparing pointers below
    // reliably tells whether the user has moved.
    const std::shared_ptr<Level> level = m_current;
    LevelAnswer answer = co_await doRefreshImpl(m_pageNum);
    if (!self)
        co_return;
    // A full page of recordings that the filter emptied says nothing about the pages after it.
    int skipped = 0;
    // For example, if page 1 serves 20 entries that are all ".ps", page 2 is read at once; if that
    // one serves 7, the loop ends, since a short page is the last. Otherwise the view would get an
    // empty list although recordings follow.
    while (level == m_current && level->hierarchy() == RemoteType::file && answer.response.isSuccess() &&
           answer.served >= RemoteHttpClient::kPageSize && (!answer.entries || answer.entries->isEmpty()) &&
           skipped < kMaxSkippedPages) {
        ++skipped;
        ++m_pageNum;
        answer = co_await doRefreshImpl(m_pageNum);
        if (!self)
            co_return;
        // Steps back from the page that failed. When loading more from page 1, with page 2 emptied
        // and page 3 failing, this gives 2 and the failure branch below gives 1, so the next try
        // starts at page 2 again.
        if (!answer.response.isSuccess())
            --m_pageNum;
    }
    if (level != m_current) {
        // The user opened or left a level meanwhile: the answer belongs to no level shown. A newer
        // load, when one runs, owns the state.
        if (serial == m_loadSerial)
            m_state = RefreshState::finish;
        notify();
        if (func)
            func();
        co_return;
    }
    const HttpResponse &response = answer.response;
    if (response.isSuccess()) {
        m_state = RefreshState::finish;
        // Children are created on success only, so a failed first load leaves them as they were.
        if (!level->children)
            level->children = QList<RemoteFileSystem::Ptr>();
        const QList<RemoteFileSystem::Ptr> entries = answer.entries.value_or(QList<RemoteFileSystem::Ptr>());
        if (refresh)
            *level->children = entries;
        else
            level->children->append(entries);
        // Only recordings come in pages; the camera and folder lists come whole.
        m_hasMore = level->hierarchy() == RemoteType::file && answer.served >= RemoteHttpClient::kPageSize;
    } else {
        if (!refresh)
            --m_pageNum;
        const int code = response.code;
        // Set before the signal goes out, so a handler that reads state() already sees the
        // failure.
        m_state = code == -6 ? RefreshState::offline : code == -5 ? RefreshState::timeout : RefreshState::fail;
        emit responseError(ResponseError{code, response.message});
    }
    notify();
    if (func)
        func();
}

void RemoteFileController::cancelCurrentRequest()
{
    if (m_cancelToken) {
        m_cancelToken->cancel();
        // Deleted later instead of at once, because the request being cancelled was handed this
        // pointer and may still be winding down.
        m_cancelToken->deleteLater();
        m_cancelToken = nullptr;
    }
}

void RemoteFileController::cancelRequestImmediately()
{
    // A cancelled token cancels every request it is given later, so the next request gets a new one.
    cancelCurrentRequest();
}

// Cancels the load of the level being left, then shows the child as an empty level; the caller has
// to start doRefresh to fill it.
bool RemoteFileController::enterItem(int index)
{
    const RemoteFileSystem::Ptr child = itemAt(index);
    if (!child)
        return false;
    cancelCurrentRequest();
    // Opening a folder leads to recordings, the level that is paged, so paging starts over there.
    if (child->type() == RemoteType::dir) {
        m_pageNum = 1;
        m_hasMore = true;
    }
    auto level = std::make_shared<Level>();
    level->item = child;
    level->children = QList<RemoteFileSystem::Ptr>();
    // The link to the old level keeps its entries, so exitItem can show them again without a
    // request.
    level->parent = m_current;
    m_current = level;
    m_rows->restart(0);
    notify();
    return true;
}

// Does not cancel a running load; doRefresh drops that answer because its level is no longer the
// current one.
bool RemoteFileController::exitItem()
{
    if (!m_current || !m_current->parent)
        return false;
    m_current = m_current->parent;
    // Camera and folder lists come whole, so there is nothing further to load after going back to
    // one.
    if (m_current->hierarchy() != RemoteType::file)
        m_hasMore = false;
    m_rows->restart(count());
    notify();
    return true;
}

void RemoteFileController::setSelectMode(bool on)
{
    m_selectMode = on;
    // Cleared in both directions, so selecting starts from nothing and leaves nothing behind.
    m_selection.clear();
    notify();
}

bool RemoteFileController::setItemSelected(int index, bool selected)
{
    // The limit applies to adding only; with 20 selected, a row can still be deselected.
    if (selected && m_selection.size() >= kSelectLimit)
        return false;
    const auto file = std::dynamic_pointer_cast<RemoteFile>(itemAt(index));
    if (!file)
        return false;
    // Compares pointers, not names, so two recordings with equal names are separate choices.
    const qsizetype at = m_selection.indexOf(file);
    // A position of 0 or more means the row is selected now; if that is already the wanted state,
    // nothing changes and no update is sent.
    if (selected == (at >= 0))
        return false;
    if (selected)
        m_selection.append(file);
    else
        m_selection.removeAt(at);
    notify();
    return true;
}

bool RemoteFileController::itemSelected(int index) const
{
    if (currentHierarchy() != RemoteType::file)
        return false;
    const auto file = std::dynamic_pointer_cast<RemoteFile>(itemAt(index));
    return file && m_selection.contains(file);
}

QCoro::Task<HttpResponse> RemoteFileController::postSelectedTasks()
{
    const auto *device = dynamic_cast<const RemoteDevice *>(currentCamera().get());
    // Rejected here with -2 and without a request, since a job needs both the recordings level and
    // its camera.
    if (currentHierarchy() != RemoteType::file || !device)
        co_return HttpResponse(-2, QStringLiteral("参数错误"));
    // Falls back from the display name to the mac, then to an empty string.
    const QString name = device->displayName().value_or(device->mac.value_or(QString()));
    const QString code = device->deviceSn.value_or(QString());
    const std::shared_ptr<RemoteHttpClient> recordings = m_recordings;
    co_return co_await recordings->postRemoteTransferTasks(name, code, m_selection, cancelToken());
}

// Turns the post's answer into an outcome. An empty list or selection, or a controller destroyed
// during the wait, gives the default outcome, nothing. The selection is left as it is in every
// case; setSelectMode is what clears it.
QCoro::Task<RemoteFileController::TransferOutcome> RemoteFileController::transferSelected()
{
    if (count() == 0 || m_selection.isEmpty())
        co_return TransferOutcome{};
    QPointer<RemoteFileController> self(this);
    const HttpResponse answer = co_await postSelectedTasks();
    if (!self)
        co_return TransferOutcome{};
    if (answer.isSuccess())
        co_return TransferOutcome{TransferResult::copied, answer.code, answer.message};
    HalvoUtil::hvPrint(QStringLiteral("post copy jobs failed: %1 %2").arg(answer.code).arg(answer.message));
    const TransferResult result = answer.code == kNoSpaceCode ? TransferResult::noSpace : TransferResult::failed;
    co_return TransferOutcome{result, answer.code, answer.message};
}
