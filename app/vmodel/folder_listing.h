#pragma once

#include "vmodel/internal/file_hierarchy_node.h"

#include <http/request_scope.h>
#include <protocol/file_list_const/refresh_state.h>
#include <protocol/http/list_protos.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class CancelToken;
class FileHttpClient;

// How entering a folder ended.
enum class DirEnterCode {
    entered,          // pushed; the caller loads it
    timeout,          // nothing changed
    offline,          // nothing changed
    notFound,         // nothing changed
    failed,           // nothing changed
    smartAlbumRoot,   // pushed; the smart album's own view shows it
    publicSpaceRoot,  // pushed; the shared space's root
};

struct DirEnterResult
{
    DirEnterCode code = DirEnterCode::entered;
    // Entered a plain folder, one the caller loads itself.
    bool success() const { return code == DirEnterCode::entered; }
    // The folder is on the stack now (also the two special roots).
    bool pushed() const
    {
        return code == DirEnterCode::entered || code == DirEnterCode::smartAlbumRoot ||
               code == DirEnterCode::publicSpaceRoot;
    }
};

enum class FolderLoadOutcome {
    applied,     // the page belongs to the folder on screen: paging moved on, `entries` are new
    failed,      // the NAS or the network failed; state() says how, the entries shown stay
    superseded,  // the folder changed or the load was cancelled: nothing changed
};

// What one page load brought, for the owner to filter, order and place.
struct FolderPage
{
    FolderLoadOutcome outcome = FolderLoadOutcome::superseded;
    std::shared_ptr<FileHierarchyNode> node;  // the folder the load was for
    QList<NasFile> entries;                   // the page's entries in answer order, unfiltered
    qsizetype answeredRows = 0;               // rows the NAS answered, hidden ones included
};

/**
 * The stack of opened folders and the paged loading of the current one, shared by the folder
 * browser and the picker. What to show of a page (filters, order, synthetic entries) stays with
 * the owner.
 *
 * Guarantees: an answer is applied only to the node that asked for it while that node is still
 * the current one; entering, leaving or dropping a folder cancels the listings still running, and
 * so does the destructor; a load begun for a folder that is no longer current asks the NAS
 * nothing. Only the newest load moves the state: an older one that ends superseded never marks a
 * running load finished. Paging goes on while the NAS answers full pages, counted in rows answered
 * (hidden rows such as "." and ".." take places in a page too). A refresh empties the folder's
 * entries only when its answer arrives, so a failed one keeps what was shown.
 */
class FolderListing : public QObject
{
    Q_OBJECT
public:
    // One load of one folder, from begin() until it settles.
    struct Load
    {
        std::shared_ptr<FileHierarchyNode> node;
        quint64 serial = 0;
        bool refresh = true;
        int pageSize = 100;
        bool valid() const { return node != nullptr; }
    };

    // files: the client of the user the listing is for (its owner's).
    explicit FolderListing(std::shared_ptr<FileHttpClient> files, QObject *parent = nullptr);
    ~FolderListing() override;

    // The stack. push and pop cancel the listings still running.
    void push(const std::optional<QString> &directory);
    // False when the stack was already empty.
    bool pop();
    void cancel();
    // Cancels, asks the NAS whether the folder exists and pushes it when it does.
    QCoro::Task<DirEnterResult> enter(QString directory);

    std::shared_ptr<FileHierarchyNode> current() const;
    FileHierarchyNode *currentNode() const { return current().get(); }
    std::optional<QString> directory() const;
    // The folder `level` steps below the current one (0 is the current one); none past the bottom.
    std::optional<QString> directoryBelow(int level) const;
    int depth() const { return int(m_stack.size()); }
    bool isRoot() const;
    // Entries shown of the current folder; 0 without one.
    int count() const;
    bool isEmpty() const { return m_stack.isEmpty(); }

    RefreshState state() const { return m_state; }
    bool nomore() const { return m_nomore; }

    // Starts a load of the current folder. A refresh shows loading and starts again at the first
    // row. Without a folder the state becomes fail and the load is not valid().
    Load begin(bool refresh, int pageSize);
    // Asks the NAS for the load's page and settles it.
    QCoro::Task<FolderPage> fetch(Load load);
    // Settles a load with an answer (also one the owner made up without asking).
    FolderPage settle(const Load &load, const FileListResponse &listing);

private:
    FolderPage supersede(const Load &load);

    // Shared so a running load can tell whether its node is still the current one.
    QList<std::shared_ptr<FileHierarchyNode>> m_stack;
    RefreshState m_state = RefreshState::init;
    bool m_nomore = false;
    // Shared by the listings of the current folder until it changes.
    QPointer<CancelToken> m_cancelToken;
    // Counts the loads begun; only the newest one may end the loading state.
    quint64 m_loadSerial = 0;
    // The existence checks of enter(): they end with the listing.
    std::shared_ptr<FileHttpClient> m_files;
    RequestScope m_work;
};
