/*
 * Keeps the stack of opened folders and carries a page load through it. begin() stamps a load with
 * the current node and a serial, fetch() asks the NAS for that node's rows, and settle() turns the
 * answer into state, paging position and a page for the owner. Entries travel back in the page;
 * nothing here adds them to the node. The listings of one folder share a cancel token, which
 * cancel() discards, so the fetch after a stack change creates a new one.
 */
#include "vmodel/folder_listing.h"

#include <http/cancel_token.h>
#include <protocol/http/file_http_client.h>

#include <algorithm>

FolderListing::FolderListing(std::shared_ptr<FileHttpClient> files, QObject *parent)
    : QObject(parent), m_files(std::move(files))
{
}

FolderListing::~FolderListing()
{
    // A listing still running must not resume into a dead owner.
    cancel();
}

void FolderListing::cancel()
{
    if (m_cancelToken) {
        m_cancelToken->cancel(QStringLiteral("folder changed"));
        // deleteLater() keeps the token alive until control is back in the event loop, so code
        // reached from its cancel() can still use it.
        m_cancelToken->deleteLater();
    }
    m_cancelToken.clear();
}

void FolderListing::push(const std::optional<QString> &directory)
{
    cancel();
    m_stack.append(std::make_shared<FileHierarchyNode>(directory));
}

bool FolderListing::pop()
{
    cancel();
    if (m_stack.isEmpty())
        return false;
    m_stack.removeLast();
    return true;
}

std::shared_ptr<FileHierarchyNode> FolderListing::current() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.last();
}

std::optional<QString> FolderListing::directory() const
{
    return directoryBelow(0);
}

std::optional<QString> FolderListing::directoryBelow(int level) const
{
    // Counts down from the top: with three folders, level 1 gives 3 - 1 - 1 = 1, the middle one,
    // and level 3 gives -1, so nothing. A negative level would point above the top and is refused
    // too.
    const qsizetype at = m_stack.size() - 1 - level;
    if (level < 0 || at < 0)
        return std::nullopt;
    return m_stack.at(at)->directory;
}

bool FolderListing::isRoot() const
{
    return !m_stack.isEmpty() && m_stack.last()->isRoot();
}

int FolderListing::count() const
{
    return m_stack.isEmpty() ? 0 : int(m_stack.last()->items.size());
}

QCoro::Task<DirEnterResult> FolderListing::enter(QString directory)
{
    cancel();
    QPointer<FolderListing> self(this);
    // The local copy keeps the client alive through the wait, even if this object is destroyed
    // meanwhile.
    const std::shared_ptr<FileHttpClient> files = m_files;
    const DirExistResponse exist = co_await files->isDirExist(directory, m_work.token());
    if (!self)
        co_return DirEnterResult{DirEnterCode::failed};
    if (exist.success()) {
        // A successful answer that carries no value counts as not found.
        if (!exist.data.value_or(false))
            co_return DirEnterResult{DirEnterCode::notFound};
        // Also cancels a listing of the folder being left that started meanwhile.
        push(directory);
        co_return DirEnterResult{DirEnterCode::entered};
    }
    if (exist.timeout())
        co_return DirEnterResult{DirEnterCode::timeout};
    if (exist.offline())
        co_return DirEnterResult{DirEnterCode::offline};
    co_return DirEnterResult{DirEnterCode::failed};
}

FolderListing::Load FolderListing::begin(bool refresh, int pageSize)
{
    Load load;
    load.node = current();
    // The serial rises even when there is no folder, so an earlier load stops being the newest in
    // that case too.
    load.serial = ++m_loadSerial;
    load.refresh = refresh;
    load.pageSize = pageSize;
    if (!load.node) {
        m_state = RefreshState::fail;
        return load;
    }
    if (refresh) {
        m_state = RefreshState::loading;
        m_nomore = false;
    }
    return load;
}

QCoro::Task<FolderPage> FolderListing::fetch(Load load)
{
    // Begun before the folder changed: its answer could only be dropped.
    if (!load.valid() || load.node != current())
        co_return supersede(load);
    if (!m_cancelToken)
        m_cancelToken = new CancelToken(this);
    QPointer<FolderListing> self(this);
    const qint64 offset = load.refresh ? 0 : load.node->offset();
    const std::shared_ptr<FileHttpClient> files = m_files;
    const FileListResponse listing = co_await files->getFileList(load.node->directory.value_or(QString()),
                                                                 load.pageSize, offset, m_cancelToken.data());
    // supersede() reads members, so with the object gone the page is built from the load alone.
    if (!self)
        co_return FolderPage{FolderLoadOutcome::superseded, load.node, {}};
    co_return settle(load, listing);
}

FolderPage FolderListing::supersede(const Load &load)
{
    // A newer load owns the state while it runs; the newest one, superseded, ends the loading.
    if (load.serial == m_loadSerial && m_state == RefreshState::loading)
        m_state = RefreshState::finish;
    return FolderPage{FolderLoadOutcome::superseded, load.node, {}};
}

FolderPage FolderListing::settle(const Load &load, const FileListResponse &listing)
{
    // Checked again after the wait, because the folder can change while the NAS answers.
    if (!load.valid() || load.node != current() || listing.canceled())
        return supersede(load);
    FolderPage page;
    page.node = load.node;
    FileHierarchyNode &node = *load.node;
    const NasFileListResponse response = FileHttpClient::composeFromListing(listing);
    if (!response.success()) {
        // With no row listed yet there is nothing to page on from. A failed refresh over rows
        // already listed leaves paging open at their offset.
        if (node.offset() == 0)
            m_nomore = true;
        if (response.offline())
            m_state = RefreshState::offline;
        else if (response.timeout())
            m_state = RefreshState::timeout;
        else
            m_state = RefreshState::fail;
        page.outcome = FolderLoadOutcome::failed;
        return page;
    }
    m_state = RefreshState::finish;
    if (load.refresh) {
        node.items.clear();
        node.listedOffset = 0;
    }
    const qsizetype rows = listing.data ? listing.data->rows : 0;
    // For a page size of 100, 100 answered rows keep paging open and 99 end it; an answer without
    // data counts as 0 rows.
    m_nomore = rows < load.pageSize;
    page.answeredRows = rows;
    if (listing.data && listing.data->highestOffset)
        node.listedOffset = std::max(node.listedOffset, *listing.data->highestOffset);
    if (response.data)
        page.entries = *response.data;
    page.outcome = FolderLoadOutcome::applied;
    return page;
}
