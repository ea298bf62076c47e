#pragma once

#include <http/request_scope.h>

#include "clone_data/entity/clone_file_model.h"
#include "clone_data/view_model/poll_timer.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class LoginState;

/**
 * The copy records of one user, split into those in progress and the finished ones,
 * and their poll while the records page is open. A load that fails or cannot be read keeps the
 * lists as they were. A tick notifies (changed()) only when one of the three counts differs from
 * before its load; a record that changes without changing a count is taken in silently.
 * Single-threaded (UI loop); loads may overlap, the one answering last wins.
 */
class CloneListHandler : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{5000};
    static constexpr const char *kListPath = "/nas/user/fileTransfer/list";

    // The records of `login`'s user; the poll runs on the given timer (the event loop's when none).
    explicit CloneListHandler(LoginState *login, std::unique_ptr<PollTimer> timer = {}, QObject *parent = nullptr);
    ~CloneListHandler() override;

    const QList<CloneFileModel> &records() const { return m_records; }
    const QList<CloneFileModel> &inProcessRecords() const { return m_inProcess; }
    const QList<CloneFileModel> &finishedRecords() const { return m_finished; }
    bool hasInProcessData() const { return !m_inProcess.isEmpty(); }
    bool hasFinishedData() const { return !m_finished.isEmpty(); }

    // True when the lists were replaced by a readable answer.
    QCoro::Task<bool> refreshData();
    // Restarts the poll: at most one runs.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_timer->isActive(); }

signals:
    // A tick's load changed the number of all, in-progress or finished records.
    void changed();
    // A tick's load has ended (after changed(), when that is sent); loaded as refreshData answered.
    void polled(bool loaded);

private:
    QCoro::Task<void> tick();

    QPointer<LoginState> m_login;
    std::unique_ptr<PollTimer> m_timer;
    QList<CloneFileModel> m_records;
    QList<CloneFileModel> m_inProcess;
    QList<CloneFileModel> m_finished;
    RequestScope m_work;
};
