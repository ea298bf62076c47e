#pragma once

#include "clone_data/internal/view_model/mv_file_tree_node.h"

#include <protocol/entity/nas_file.h>
#include <protocol/file_list_const/i_refresh_model.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

class CloneFolderRows;
class LoginState;

/**
 * The walk through the cloud disk's folders in the copy sheet, and the copy itself. The node stack
 * runs from the root to the open folder and is never empty while the sheet is open; the folder
 * dictionary is the model's own and holds the entries of the open path only.
 *
 * A copy sends one job per file, each with the operation token of that file's own path (a token
 * names one NAS path). Files a previous try submitted are not sent again, so a retry after a
 * partial failure copies only the rest. UI loop only.
 */
class CloneFileViewModel : public QObject, public IRefreshModel
{
    Q_OBJECT
public:
    // How a copy ended; the sheet toasts the message and closes only on copied.
    enum class TransferResult { nothing, copied, failed };
    struct TransferOutcome
    {
        TransferResult result = TransferResult::nothing;
        QString message;
    };

    static constexpr const char *kCopiedText = "已转存，请到我的转存列表查看结果";

    // What the open level's listing came to, for the sheet to show: a waiting listing (the host
    // may be asking the user for the token code meanwhile) is not an empty folder, and a refused
    // token code is neither an empty folder nor a network fault.
    enum class Listing { idle, waiting, listed, empty, tokenRefused, offline, timeout, failed };
    // The message of the refused token step (the same the copy toasts).
    static constexpr const char *kTokenRefusedText = "请求失败";
    Listing listing() const { return m_listing; }

    // login: the user whose NAS files are copied (none copies nothing).
    explicit CloneFileViewModel(QPointer<LoginState> login, QObject *parent = nullptr);
    ~CloneFileViewModel() override;

    const QList<MvFileTreeNode> &nodeStack() const { return m_nodes; }
    const MvFileTreeNode *currentNode() const { return m_nodes.isEmpty() ? nullptr : &m_nodes.last(); }
    bool isRoot() const { return !currentNode() || currentNode()->isRoot(); }
    MvDiskDirectory::Ptr getItem(int index) const;
    const MvDiskDirectoryDict &folders() const { return m_folders; }

    RefreshState state() const override { return m_state; }
    bool isEmpty() const override { return count() == 0; }
    int count() const override;
    bool nomore() const override { return m_nomore; }
    // Lists the open folder; func and action are not used.
    QCoro::Task<void> doRefresh(bool refresh = true, std::function<void()> func = {},
                                std::optional<int> action = std::nullopt) override;
    QAbstractItemModel *rows() override;

    // Opens a level for the folder; listing it is the caller's next step.
    void enter2Directory(const QString &folderId);
    // Leaves the open level (never the root); false when there is nothing to leave.
    bool exit2Previous();

    // Copies the files into the open folder.
    QCoro::Task<TransferOutcome> transfer(QList<NasFile> files);

signals:
    // The state, the stack or the rows changed.
    void updated();

private:
    void update();

    const QPointer<LoginState> m_login;
    QList<MvFileTreeNode> m_nodes;
    MvDiskDirectoryDict m_folders;
    RefreshState m_state = RefreshState::init;
    Listing m_listing = Listing::idle;
    bool m_nomore = false;
    CloneFolderRows *m_rows = nullptr;
    // NAS paths already handed to the cloud disk by this sheet.
    QSet<QString> m_submitted;
    // Bumped by every level change, so a listing that answers late for a level left meanwhile
    // changes nothing.
    quint64 m_generation = 0;
};
