/*
 * Loads one user's notices page by page and the family accounts, and offers the notices as a row
 * model. Each request waits on the HTTP client, then checks that the controller still exists
 * before touching its members. New data ends in update(), which brings the row model in line
 * before listeners hear of it. Only doRefresh() moves the refresh state and reports errors; the
 * two fetch methods leave both alone.
 */
#include "home_data/controller/system_notice_controller.h"

#include "home_data/entity/h_print.h"
#include "home_data/http/system_http_client.h"
#include "home_data/internal/controller/system_notice_rows.h"

#include <core/json/safety_json.h>

SystemNoticeController::SystemNoticeController(LoginState *login, QObject *parent)
    : QObject(parent), m_system(std::make_shared<SystemHttpClient>(login))
{
    // The model keeps no titles of its own: it asks at() for each row, so a notice without a title
    // gives an empty string and a row out of range an invalid QVariant.
    m_rows = new SystemNoticeRows(
        [this](int row) -> QVariant {
            const auto notice = at(row);
            return notice ? QVariant(notice->title.value_or(QString())) : QVariant();
        },
        this);
}

SystemNoticeController::~SystemNoticeController() = default;

std::optional<SystemNoticeEntity> SystemNoticeController::at(int index) const
{
    if (index < 0 || index >= m_notices.size())
        return std::nullopt;
    return m_notices.at(index);
}

QAbstractItemModel *SystemNoticeController::rows()
{
    return m_rows;
}

void SystemNoticeController::update()
{
    // The row count is synced first, so a listener of updated() finds the model agreeing with
    // m_notices.
    m_rows->sync(count());
    emit updated();
}

void SystemNoticeController::setNotices(QList<SystemNoticeEntity> notices)
{
    m_notices = std::move(notices);
}

void SystemNoticeController::loadInit()
{
    m_state = RefreshState::init;
}

QCoro::Task<void> SystemNoticeController::doRefresh(bool refresh, std::function<void()> func, std::optional<int>)
{
    QPointer<SystemNoticeController> self(this);
    hPrint(QStringLiteral("refresh notice list"));
    // The page number moves before the wait and is copied, so the request keeps its own page even
    // if another call changes the member meanwhile.
    m_pageNum = refresh ? 1 : m_pageNum + 1;
    m_state = RefreshState::loading;
    const int page = m_pageNum;
    // This local copy keeps the client alive for the request when the controller, and its member
    // with it, is destroyed during the wait.
    const std::shared_ptr<SystemHttpClient> system = m_system;
    const auto answer = co_await system->fetchSystemNotices(page, m_work.token());
    if (!self)
        co_return;
    if (answer.response.isSuccess()) {
        m_state = RefreshState::finish;
        // The old notices go only once page 1 has arrived, so a failed refresh leaves the list as
        // it was.
        if (refresh)
            m_notices.clear();
        if (answer.data)
            m_notices.append(*answer.data);
    } else {
        // Gives the page back, so a retry asks for it again: from page 2 a failed load of page 3
        // returns to 2.
        if (!refresh)
            m_pageNum -= 1;
        const int code = answer.response.code;
        m_state = code == -6 ? RefreshState::offline : code == -5 ? RefreshState::timeout : RefreshState::fail;
        m_responseError = HomeResponseError{code, answer.response.message};
        emit responseErrorChanged(m_responseError);
    }
    update();
    if (func)
        func();
}

QCoro::Task<void> SystemNoticeController::fetchSystemNotice()
{
    QPointer<SystemNoticeController> self(this);
    const std::shared_ptr<SystemHttpClient> system = m_system;
    const auto answer = co_await system->fetchSystemNotices(1, m_work.token());
    if (!self)
        co_return;
    // The dereference relies on answer.isSuccess() covering the data as well; doRefresh() tests
    // only the response and so checks the data separately.
    if (answer.isSuccess())
        m_notices = *answer.data;
    update();
    m_pageNum = 1;
}

QCoro::Task<void> SystemNoticeController::fetchUsingAccount()
{
    QPointer<SystemNoticeController> self(this);
    const std::shared_ptr<SystemHttpClient> system = m_system;
    const HttpResponse answer = co_await system->fetchUsingAccount(m_work.token());
    if (!self || !answer.isSuccess())
        co_return;
    const std::optional<QVariantList> list = safetyParseList(answer.data);
    if (!list || list->isEmpty())
        co_return;
    QList<UsingAccountEntity> accounts;
    // Elements that are not maps are skipped rather than failing the whole list.
    for (const QVariant &element : *list) {
        if (const std::optional<QVariantMap> map = safetyParseMap(element))
            accounts.append(UsingAccountEntity::fromJson(*map));
    }
    m_usingAccounts = accounts;
    update();
}

std::function<void()> SystemNoticeController::addResponseErrorSubscriber(
    std::function<void(const HomeResponseError &)> callback)
{
    const QMetaObject::Connection connection =
        connect(this, &SystemNoticeController::responseErrorChanged, this, std::move(callback));
    // The returned function may outlive the controller; the guard then turns it into a no-op.
    QPointer<SystemNoticeController> self(this);
    return [self, connection] {
        if (self)
            QObject::disconnect(connection);
    };
}
