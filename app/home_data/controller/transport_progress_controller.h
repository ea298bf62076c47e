#pragma once

#include <http/request_scope.h>

#include "home_data/controller/up_and_down_state.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class DownloadManager;
class UploadManager;

/**
 * Counts the running transfers for the home page's transfer card: every refresh tick it reads the
 * unfinished rows of the storage downloads, the uploads and the album downloads, and their stored
 * counters ("storage_download_count", "upload_count", "album_download_count"), and builds one line
 * per running kind, in that order. A kind with nothing running has its counter reset to 0.
 *
 * The lines of one refresh replace the previous ones in one step, after every wait: a page never
 * sees half a list, and a refresh overtaken by a newer one drops its lines. doRefresh() is emitted
 * (queued, so listeners run outside the refresh) whenever the number of lines changes; updated()
 * after every refresh. It counts the rows of the managers it is given (its session's); a manager
 * that is gone, or none given, counts nothing.
 */
class TransportProgressController : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{2000};

    // The card's place on the home page: kept while the card may still come (the lists are loading,
    // or something runs but its lines are not counted yet), so the cards below never move when it
    // does; none once nothing runs.
    enum class CardSlot { reserved, shown, none };

    TransportProgressController(DownloadManager *downloads, UploadManager *uploads, QObject *parent = nullptr);

    // Loads the three lists and starts the periodic refresh; the first lines come one interval
    // later. Once only.
    void onInit(std::chrono::milliseconds interval = kRefreshInterval);
    void onClose();

    QCoro::Task<void> changeText();

    bool showProgress() const { return m_showProgress; }
    CardSlot cardSlot() const;
    // A transfer was just handed over whose rows are still on their way: the card's place is kept
    // until a count shows them, or, when none come, for two counts.
    void expectRows();
    const QList<UpAndDownState> &upAndDownStates() const { return m_upAndDownStates; }
    bool isRefreshing() const { return m_timer.isActive(); }

    static UpAndDownState initialState(int type);
    // done / total of a running kind: total is the larger of the counter and the unfinished rows.
    static UpAndDownState lineFor(int type, qint64 counter, int remaining);

signals:
    void updated();
    // cardSlot() may have changed without a refresh (a list finished loading).
    void slotChanged();
    void doRefresh();

private:
    // The unfinished rows of a kind now.
    int remainingOf(int type) const;
    // The kinds with unfinished rows now, one bit per kind.
    int runningKinds() const;
    // A list changed: a kind that starts or ends is counted at once, so the card comes (or goes)
    // with the change rather than at the next refresh, while the page behind it may be shown.
    void rowsChanged();

    QPointer<DownloadManager> m_downloads;
    QPointer<UploadManager> m_uploads;
    QTimer m_timer;
    UpAndDownState m_storage;
    UpAndDownState m_upload;
    UpAndDownState m_albume;
    bool m_showProgress = false;
    QList<UpAndDownState> m_upAndDownStates;
    int m_lastCount = 0;
    // Bumped by each refresh; a refresh whose number is no longer current keeps its lines to itself.
    int m_generation = 0;
    bool m_started = false;
    // A refresh has set the lines at least once.
    bool m_counted = false;
    // The running kinds the last list change saw.
    int m_seenKinds = 0;
    // Counts that may still pass without the rows expected (expectRows).
    int m_expectCounts = 0;
    RequestScope m_work;
};
