/*
 * Loads one user's copy records and repeats the load on a timer. Each timer period starts tick,
 * which awaits refreshData and compares the list sizes around it to decide whether to emit
 * changed() before polled(). The coroutines hold a QPointer to the handler, because it may be
 * destroyed while a request is under way.
 */
#include "clone_data/view_model/clone_list_handler.h"

#include "clone_data/internal/entity/fetch_clone_file_records_response.h"

#include <core/logger/log.h>
#include <http/http_client.h>
#include <login/repository/login_state.h>

#include <QPointer>

CloneListHandler::CloneListHandler(LoginState *login, std::unique_ptr<PollTimer> timer, QObject *parent)
    : QObject(parent), m_login(login), m_timer(timer ? std::move(timer) : std::make_unique<QtPollTimer>())
{
}

CloneListHandler::~CloneListHandler()
{
    m_timer->stop();
}

QCoro::Task<bool> CloneListHandler::refreshData()
{
    QPointer<CloneListHandler> self(this);
    HttpClient client = HttpClient::control().forLogin(m_login.data());
    const HttpResponse answer = co_await client.post(QString::fromLatin1(kListPath), QByteArrayLiteral("{}"));
    if (!self)
        co_return false;
    // A failed answer and an empty map are treated alike: the lists stay untouched and the result
    // is false.
    const std::optional<QVariantMap> data = answer.isSuccess() ? answer.dataMap() : std::nullopt;
    if (!data || data->isEmpty())
        co_return false;
    QString error;
    std::optional<FetchCloneFileRecordsResponse> decoded = FetchCloneFileRecordsResponse::fromJson(*data, &error);
    if (!decoded) {
        Log::shared().warning(QStringLiteral("fileModule"), QStringLiteral("copy records unreadable: ") + error);
        co_return false;
    }
    // All three lists are replaced together, after decoding has succeeded, so they always stem
    // from the same answer.
    m_records = std::move(decoded->allData);
    m_inProcess = std::move(decoded->inProcessData);
    m_finished = std::move(decoded->finishedData);
    co_return true;
}

void CloneListHandler::startPolling()
{
    m_timer->stop();
    QPointer<CloneListHandler> self(this);
    m_timer->start(kPollInterval, [self] {
        if (self)
            self->m_work.start(self->tick());
    });
}

void CloneListHandler::stopPolling()
{
    m_timer->stop();
}

QCoro::Task<void> CloneListHandler::tick()
{
    QPointer<CloneListHandler> self(this);
    // Sizes before the load: going from 5 records with 2 in progress and 3 finished to 5, 1 and 4
    // emits changed(), although the total is the same.
    const qsizetype all = m_records.size();
    const qsizetype inProcess = m_inProcess.size();
    const qsizetype finished = m_finished.size();
    const bool loaded = co_await refreshData();
    if (!self)
        co_return;
    if (m_records.size() != all || m_inProcess.size() != inProcess || m_finished.size() != finished)
        emit changed();
    emit polled(loaded);
}
