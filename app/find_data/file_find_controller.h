#pragma once

#include "find_data/internal/find_state.h"
#include "find_data/response_error.h"

#include <protocol/entity/file_result.h>
#include <vmodel/file_base_vmodel.h>

#include <http/request_scope.h>

#include <QPointer>
#include <QSet>

class CancelToken;

/**
 * The model behind the search page: searches the names below one NAS folder, or inside the shared
 * space when the folder lies there, holds the hits newest first with their selection, the search
 * state and the keyword, and carries out the selection's file operations (delete, rename,
 * existence check, move) keeping the hits in step with them.
 *
 * Searches: a search is the find request; its hits are shown as soon as it answers. The answer has
 * no kind, so the folders among the hits are learnt afterwards: a hit that holds another hit is a
 * folder at once, and each other distinct parent folder is listed once; a hit those listings leave
 * unknown (its parent holds more than a listing asks for, or its listing failed or stalled) is then
 * asked about alone, one cheap folder check each. The rows whose kind changes are announced through
 * kindsChanged(). The listings, and then the checks, each end within one request's time-out; what
 * is not known by then stays a file. Each search replaces the one before it. A
 * search still running when a new one starts is cancelled and its answer, whenever it arrives, is
 * dropped; only the newest search sets the state and the hits. Failures come back as state and as responseError();
 * short messages as toast(). changed() follows every change the page shows. UI thread only.
 */
class FileFindController : public FileBaseVModel
{
    Q_OBJECT
public:
    static constexpr int kHomeShareLength = 10;

    // movement: the move record of the page's session, which its moves write (none signed out).
    FileFindController(QString directory, LoginState *login, FileMovementNotifier *movement = nullptr,
                       QObject *parent = nullptr);
    ~FileFindController() override;

    QString directory() const { return m_directory; }
    bool isUnderHomeShare() const { return m_isUnderHomeShare; }
    FindState state() const { return m_state; }
    bool success() const { return m_state == FindState::success; }
    bool isEmpty() const { return m_state == FindState::empty; }
    const QList<SelectItem<FileResult>> &results() const { return m_results; }
    int count() const { return int(m_results.size()); }

    QString key() const { return m_key; }
    void setKey(const QString &key);

    // An empty keyword is refused with a toast unless the search is automatic (a reload).
    QCoro::Task<> doSearch(bool isAuto = false);
    // Only while loading: cancels the running search, which then ends in `cancel`.
    void cancelCurrentRequest();
    void onClose() { cancelCurrentRequest(); }

    // FileBaseVModel
    QCoro::Task<> doRefresh(bool refresh = true) override;
    bool isRoot() const override { return false; }
    // Drops every hit that is this file and notifies.
    void removeFile(const NasFile &file) override;
    QList<SelectItem<NasFile>> fileItems() const override;
    int selectCount() const override;
    bool allSelected() const override;
    void setAllItemSelect(bool value) override;
    void setSelectMode(bool on) override;
    bool underSmartAlbum() const override;
    QCoro::Task<bool> batchMoveFiles(QList<NasFile> files, QString target) override;

    bool selectMode() const { return m_selectMode; }
    void setItemSelect(int index, bool value);
    QList<SelectItem<FileResult>> selectResults() const;
    std::optional<SelectItem<NasFile>> getItem(int index) const;

    // How many parent folders are listed at once to learn the hits' kinds, and how many rows of
    // each are asked for (one listing per parent: a hit further down stays a file).
    static constexpr int kKindListings = 6;
    static constexpr int kKindListingRows = 1000;
    // Whether the newest search's kinds are still being learnt.
    bool learningKinds() const { return m_learningKinds; }
    // Test seam: how long learning the kinds may take (one request's time-out, 20 s).
    void setKindTimeoutMs(int ms) { m_kindTimeoutMs = ms; }
    // The hits of `parent` named in `folders` are folders; updates them and announces the rows.
    // Only the search `serial` may still change them.
    void markFolders(quint64 serial, const QString &parent, const QSet<QString> &folders);

    // A hit moved into folder: a folder search shows it there; a shared-space search shows it
    // there while it stays in the shared space and drops it when it leaves.
    void updateItemMovement(const NasFile &file, const QString &folder);

    // The hits a search lists, in display order: unfinished uploads and hits without folder, name
    // or size dropped; shared-space folders made absolute; newest first.
    static QList<FileResult> listedHits(QList<FileResult> hits, bool underHomeShare);

    // Writes the error and tells every subscriber, also when it is the same as before.
    void updateResponse(const std::optional<QString> &message, std::optional<int> code = std::nullopt);

    // Test seam: the pauses after each moved file (1 s, then 100 ms).
    void setMovePausesMs(int first, int second)
    {
        m_movePauseMs = first;
        m_moveSettleMs = second;
    }

signals:
    void toast(const QString &message);
    void responseError(const ResponseError &error);
    void keyChanged(const QString &key);
    // The state changed; success also means the keyboard may go.
    void stateChanged(FindState state);
    // The hits in rows first..last became folders (nothing else changed).
    void kindsChanged(int first, int last);
    // The newest search's kinds are learnt, as far as they could be.
    void kindsLearned();

private:
    void setState(FindState state);
    // Marks the hits known to be folders without asking and starts listing the other parents.
    void learnKinds(quint64 serial);

    QString m_directory;
    bool m_isUnderHomeShare = false;
    FindState m_state = FindState::init;
    QList<SelectItem<FileResult>> m_results;
    QString m_key;
    bool m_selectMode = false;
    // The running search's token; replaced by each new search and each cancellation.
    QPointer<CancelToken> m_cancelToken;
    // Counts the searches started: an answer applies only while its search is the newest.
    quint64 m_searchSerial = 0;
    int m_movePauseMs = 1000;
    int m_moveSettleMs = 100;
    // The newest search's kind listings, and its checks of single hits; cancelled by the next
    // search and at their deadlines.
    QPointer<CancelToken> m_kindToken;
    QPointer<CancelToken> m_kindCheckToken;
    bool m_learningKinds = false;
    int m_kindTimeoutMs = 20000;
    RequestScope m_work;
};
