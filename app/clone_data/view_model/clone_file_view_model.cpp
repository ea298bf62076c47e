/*
 * Drives the cloud-disk folder picker and copies NAS files into the open folder. Entering or
 * leaving a folder changes the node stack, the rows and the generation together; doRefresh then
 * fills the top node, records its entries in the folder dictionary and reports through updated().
 * The copy composes its target from the same stack and dictionary and works through the files one
 * at a time, stopping at the first failure. Both coroutines check after an await that the model
 * still exists before touching it.
 */
#include "clone_data/view_model/clone_file_view_model.h"

#include "clone_data/internal/http/clone_http_manager.h"
#include "clone_data/view_model/clone_folder_rows.h"

#include <core/logger/log.h>
#include <login/repository/login_state.h>

#include <QPointer>

CloneFileViewModel::CloneFileViewModel(QPointer<LoginState> login, QObject *parent)
    : QObject(parent), m_login(std::move(login))
{
    // The root node has no folder id, and exit2Previous never removes it, so the stack keeps at
    // least this one level.
    m_nodes.append(MvFileTreeNode{});
    // The raw pointer outlives the temporary shared pointer because the node's item list still
    // holds the entry.
    m_rows = new CloneFolderRows([this](int row) { return getItem(row).get(); }, this);
}

CloneFileViewModel::~CloneFileViewModel() = default;

MvDiskDirectory::Ptr CloneFileViewModel::getItem(int index) const
{
    const MvFileTreeNode *node = currentNode();
    if (!node || index < 0 || index >= node->items.size())
        return nullptr;
    return node->items.at(index);
}

int CloneFileViewModel::count() const
{
    const MvFileTreeNode *node = currentNode();
    return node ? int(node->items.size()) : 0;
}

QAbstractItemModel *CloneFileViewModel::rows()
{
    return m_rows;
}

void CloneFileViewModel::update()
{
    m_rows->sync(count());
    emit updated();
}

void CloneFileViewModel::enter2Directory(const QString &folderId)
{
    ++m_generation;
    m_nodes.append(MvFileTreeNode{folderId, {}});
    m_rows->restart(0);
    emit updated();
}

bool CloneFileViewModel::exit2Previous()
{
    if (m_nodes.isEmpty() || m_nodes.last().isRoot())
        return false;
    ++m_generation;
    const MvFileTreeNode left = m_nodes.takeLast();
    // Only the sub-folders of the level just left are handed over. The entry of the left folder
    // itself came from its parent's listing, which is on screen again and still needs it.
    m_folders.clearItems(left.items);
    m_rows->restart(count());
    emit updated();
    return true;
}

QCoro::Task<void> CloneFileViewModel::doRefresh(bool refresh, std::function<void()>, std::optional<int>)
{
    if (m_nodes.isEmpty()) {
        m_state = RefreshState::fail;
        m_listing = Listing::failed;
        update();
        co_return;
    }
    QPointer<CloneFileViewModel> self(this);
    // Without refresh the present rows, state and listing stay as they are until the answer comes,
    // and new entries are appended.
    if (refresh) {
        m_nomore = false;
        m_state = RefreshState::loading;
        m_listing = Listing::waiting;
        update();
    }
    // Taken before the wait to recognise a late answer: if the request starts at generation 3 and
    // the user opens a sub-folder meanwhile, the counter is 4 and the answer is dropped before it
    // writes anything.
    const quint64 generation = m_generation;
    const std::optional<QString> folderId = m_nodes.last().folderId;
    const CloneHttpManager::Listing answer = co_await CloneHttpManager::listFolder(m_login, folderId);
    if (!self || generation != m_generation)
        co_return;
    // Looked up only after the wait, since a reference held across it could dangle when the stack
    // grows. An equal generation proves that the top node is still the one that was listed.
    MvFileTreeNode &node = m_nodes.last();
    if (answer.response.isSuccess()) {
        m_state = RefreshState::finish;
        // Old entries go only once a good answer is here, so a failed refresh keeps the rows that
        // were shown.
        if (refresh) {
            m_folders.clearItems(node.items);
            node.items.clear();
        }
        if (answer.folders && !answer.folders->isEmpty()) {
            node.items.append(*answer.folders);
            m_folders.putItems(answer.folders);
        } else {
            // An empty answer and one whose folders could not be read both end the paging.
            m_nomore = true;
        }
        m_listing = node.items.isEmpty() ? Listing::empty : Listing::listed;
    } else {
        const int code = answer.response.code;
        // Code -6 is offline, -5 is a timeout and every other code a plain failure. A refused
        // token carries -1, so the state becomes fail, while the listing checks the flag first and
        // says tokenRefused.
        m_state = code == -6 ? RefreshState::offline : code == -5 ? RefreshState::timeout : RefreshState::fail;
        m_listing = answer.tokenRefused ? Listing::tokenRefused
                    : code == -6        ? Listing::offline
                    : code == -5        ? Listing::timeout
                                        : Listing::failed;
    }
    update();
}

QCoro::Task<CloneFileViewModel::TransferOutcome> CloneFileViewModel::transfer(QList<NasFile> files)
{
    if (m_nodes.isEmpty() || files.isEmpty())
        co_return TransferOutcome{};
    QPointer<CloneFileViewModel> self(this);
    // Fixed before the first wait, so opening or leaving a folder during the copy does not
    // redirect the remaining files.
    const MvDiskDirectory::Ptr target = m_nodes.last().current(m_folders);
    const bool atRoot = m_nodes.last().isRoot();
    for (const NasFile &file : files) {
        const FileTransferRequest request = FileTransferRequest::compose(file, target, m_folders);
        // Below the root the job names its folder by number; without one the copy would land
        // wherever the server puts a job without a folder.
        if (!atRoot && !request.mvFolderId) {
            Log::shared().info(QStringLiteral("fileModule"), QStringLiteral("copy to cloud disk refused: folder id"));
            co_return TransferOutcome{TransferResult::failed, QStringLiteral("请求失败")};
        }
        // With files A, B and C, a failure at B leaves only A in the set; the retry skips A and
        // sends B and C. A path that occurs twice in one call is also sent once.
        if (m_submitted.contains(request.nasPath()))
            continue;
        // Each file's own token: a token names one NAS path and copies nothing else.
        const std::optional<QString> token = co_await file.uploadToken(m_login);
        if (!self)
            co_return TransferOutcome{};
        const QList<FileTransferRequest> job{request};
        const HttpResponse answer = co_await CloneHttpManager::transferFiles(m_login, token.value_or(QString()), job);
        if (!self)
            co_return TransferOutcome{};
        if (!answer.isSuccess()) {
            Log::shared().info(QStringLiteral("fileModule"),
                               QStringLiteral("copy to cloud disk failed: %1 %2").arg(answer.code).arg(answer.message));
            co_return TransferOutcome{TransferResult::failed, answer.message};
        }
        m_submitted.insert(request.nasPath());
    }
    // Also reached when every file was skipped as already submitted, so such a retry counts as
    // copied.
    co_return TransferOutcome{TransferResult::copied, QString::fromUtf8(kCopiedText)};
}
