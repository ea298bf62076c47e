#pragma once

#include "halvo_data/entity/remote_file_system.h"
#include "halvo_data/internal/entity/remote_file.h"
#include <find_data/response_error.h>
#include <http/http_response.h>
#include <protocol/file_list_const/i_refresh_model.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class CancelToken;
class LoginState;
class RemoteFileRows;
class RemoteHttpClient;

/**
 * The walk behind the recordings browser: the user's cameras, a camera's day folders and a
 * folder's recordings, one level on top of the other. Recordings come 20 a page; ".ps" entries
 * are not shown, and a page they empty does not end the paging. Up to 20 recordings can be
 * selected and posted as copy jobs into the NAS.
 *
 * Only the answer for the level shown applies: opening a level cancels the running request, and
 * an answer that arrives after the user opened or left a level is dropped. Failed loads keep the
 * entries as they were and are published through responseError(), once per failure. updated()
 * follows every change the page shows. UI loop only.
 */
class RemoteFileController : public QObject, public IRefreshModel
{
    Q_OBJECT
public:
    static constexpr int kSelectLimit = 20;
    static constexpr const char *kRootTitle = "云回看录像";
    // Pages read past ones the filter emptied, at most this many in one load.
    static constexpr int kMaxSkippedPages = 50;

    // How a copy post ended; the page shows its dialog or toast by it.
    enum class TransferResult { nothing, copied, noSpace, failed };
    struct TransferOutcome
    {
        TransferResult result = TransferResult::nothing;
        int code = 0;
        QString message;
    };
    static constexpr int kNoSpaceCode = 939;

    // One level: the entry opened to reach it (none at the camera level) and its loaded entries.
    struct Level
    {
        RemoteFileSystem::Ptr item;
        std::optional<QList<RemoteFileSystem::Ptr>> children;
        std::shared_ptr<Level> parent;
        RemoteType hierarchy() const;
    };

    // login: the user whose cameras these are; every request carries its token only.
    explicit RemoteFileController(LoginState *login, QObject *parent = nullptr);
    ~RemoteFileController() override;

    // Starts over at the camera level in `init`; the list's first build loads it.
    void onInit();

    RefreshState state() const override { return m_state; }
    int count() const override;
    bool isEmpty() const override { return count() == 0; }
    bool nomore() const override { return !m_hasMore; }
    QCoro::Task<void> doRefresh(bool refresh = true, std::function<void()> func = {},
                                std::optional<int> action = std::nullopt) override;
    QAbstractItemModel *rows() override;

    RemoteFileSystem::Ptr itemAt(int index) const;
    RemoteType currentHierarchy() const;
    QString currentItemName() const;
    int pageNumber() const { return m_pageNum; }

    // Opens the child as a new level (loading it is the caller's next step).
    bool enterItem(int index);
    // Back to the level below; false at the camera level.
    bool exitItem();

    bool selectMode() const { return m_selectMode; }
    void setSelectMode(bool on);
    // False when nothing changed: the limit is reached, or the row is already so.
    bool setItemSelected(int index, bool selected);
    bool itemSelected(int index) const;
    bool isSelectLimit() const { return m_selection.size() == kSelectLimit; }
    const QList<std::shared_ptr<RemoteFile>> &selection() const { return m_selection; }

    QCoro::Task<HttpResponse> postSelectedTasks();
    // Posts the selection and names the outcome: copied, no space on the NAS (939), or failed.
    QCoro::Task<TransferOutcome> transferSelected();
    // Cancels the running request (list load or copy post); the token stays for later requests.
    void cancelRequestImmediately();

signals:
    void updated();
    // One per failed load, also when it repeats the one before.
    void responseError(const ResponseError &error);

private:
    // One level's request: the answer, its decoded entries and how many the server sent.
    struct LevelAnswer
    {
        HttpResponse response;
        std::optional<QList<RemoteFileSystem::Ptr>> entries;
        int served = 0;
    };
    QCoro::Task<LevelAnswer> doRefreshImpl(int pageNo);
    void cancelCurrentRequest();
    CancelToken *cancelToken();
    void notify();
    // The camera whose folders or recordings are shown; none at the camera level.
    RemoteFileSystem::Ptr currentCamera() const;

    std::shared_ptr<Level> m_current;
    bool m_hasMore = false;
    int m_pageNum = 1;
    QList<std::shared_ptr<RemoteFile>> m_selection;
    bool m_selectMode = false;
    RefreshState m_state = RefreshState::init;
    QPointer<CancelToken> m_cancelToken;
    // Counts the loads started; only the newest may end the loading state of a level left meanwhile.
    quint64 m_loadSerial = 0;
    RemoteFileRows *m_rows = nullptr;
    // Shared with the requests, so an answer after this went touches nothing freed.
    std::shared_ptr<RemoteHttpClient> m_recordings;
};
