/*
 * Loads a picture list page by page and leaves storing the photos to the subclass through
 * takePage. doRefresh either starts over at page 1 or asks for the next page, filters the answer,
 * and then sets the state and signals the outcome. A serial number marks the newest load, and an
 * older one that wakes up later ends without touching anything.
 */
#include "picture_data/internal/my_picture/picture_paging_controller.h"

#include "picture_data/internal/my_picture/picture_list_filter.h"
#include "picture_data/internal/my_picture/picture_rows.h"

#include <find_data/find_highlight.h>
#include <http/cancel_token.h>
#include <protocol/file_list_const/file_list_const.h>
#include <protocol/http/file_http_client.h>

namespace {

RefreshState picturePagingFailureState(const std::optional<QString> &code)
{
    if (code == QStringLiteral("-6"))
        return RefreshState::offline;
    if (code == QStringLiteral("-5"))
        return RefreshState::timeout;
    return RefreshState::fail;
}

}  // namespace

PicturePagingController::PicturePagingController(LoginState *login, QObject *parent)
    : QObject(parent), m_rows(new PictureRows(this)), m_files(std::make_shared<FileHttpClient>(login))
{
}

LoginState *PicturePagingController::login() const
{
    return m_files->login();
}

PicturePagingController::~PicturePagingController()
{
    cancelRequestImmediately();
}

QAbstractItemModel *PicturePagingController::rows()
{
    return m_rows;
}

void PicturePagingController::loadStarting(bool, std::optional<int>) {}

void PicturePagingController::pagesTaken() {}

void PicturePagingController::updateState(RefreshState state, bool shouldUpdate)
{
    if (m_state == state)
        return;
    m_state = state;
    if (shouldUpdate)
        emit updated();
}

QCoro::Task<void> PicturePagingController::doRefresh(bool refresh, std::function<void()> func,
                                                     std::optional<int> action)
{
    // A next-page request is dropped while a load runs, but a refresh goes ahead and supersedes
    // that load.
    if (!refresh && m_loading)
        co_return;
    QPointer<PicturePagingController> self(this);
    if (refresh) {
        m_hasMore = false;
        m_pageNum = 1;
    } else {
        m_pageNum += 1;
    }
    loadStarting(refresh, action);
    const quint64 serial = ++m_loadSerial;
    m_loading = true;
    updateState(RefreshState::loading, false);
    // Cancelling clears the token, so the next load needs a fresh one.
    if (!m_cancelToken)
        m_cancelToken = new CancelToken(this);

    bool firstPage = refresh;
    for (;;) {
        // The local copy keeps the client alive during the wait even if the controller is
        // destroyed.
        const std::shared_ptr<FileHttpClient> files = m_files;
        const FileFindResponse answer = co_await files->findFileByType(m_pageNum, m_cancelToken);
        // The order matters: m_loadSerial may only be read once the controller is known to exist.
        if (!self || serial != m_loadSerial)
            co_return;
        if (answer.errorCode != QStringLiteral("0")) {
            // Takes back the step so the same page is asked for again: if page 3 fails, the number
            // returns to 2 and the next load tries 3.
            if (!firstPage)
                m_pageNum -= 1;
            m_loading = false;
            updateState(picturePagingFailureState(answer.errorCode));
            std::optional<int> code;
            if (const std::optional<qint64> parsed = safetyParseInt(answer.errorCode.value_or(QString())))
                code = int(*parsed);
            m_responseError = ResponseError{code, answer.errorMsg};
            emit responseErrorChanged(m_responseError);
            break;
        }
        const qsizetype received = answer.data ? answer.data->size() : 0;
        // Counted before filtering, since a full page from which photos were dropped still means
        // more may follow.
        m_hasMore = received >= kPageSize;
        takePage(firstPage, received, filterPictureList(answer.data));
        // A full page with nothing to show says nothing about the next one: keep going.
        if (refresh && isEmpty() && m_hasMore) {
            fPrint(QStringLiteral("picture page ") + QString::number(m_pageNum) +
                   QStringLiteral(" kept no photo, asking for the next"));
            m_pageNum += 1;
            // Later rounds of this loop count as further pages, so takePage adds to the list and a
            // failure steps the page number back.
            firstPage = false;
            continue;
        }
        m_loading = false;
        pagesTaken();
        updateState(refresh && isEmpty() ? RefreshState::empty : RefreshState::finish);
        emit updated();
        break;
    }
    // Runs after success and failure alike, but not for a load that was dropped or superseded.
    if (func)
        func();
}

void PicturePagingController::cancelRequestImmediately()
{
    if (!m_cancelToken)
        return;
    m_cancelToken->cancel();
    // Deletion is deferred to the event loop, so the token is not destroyed while cancel() is
    // still being acted on.
    m_cancelToken->deleteLater();
    m_cancelToken = nullptr;
}
