/*
 * Loads the NAS photos page by page into m_items and keeps the row model's count in step with it.
 * doRefresh does the work: it picks the page number, awaits the answer, filters it, then replaces
 * or merges the list and sets the state. A serial number decides whether an answer still counts,
 * and a cancel token shared by the loads lets the destructor stop a running request.
 */
#include "module/ai_shader/list/ai_shade_photo_list_controller.h"

#include <common/http/cancel_token.h>
#include <module/filelist/file_list_const/file_list_const.h>
#include <module/filelist/http/file_http_client.h>
#include <module/my_picture/controller/picture_list_filter.h>
#include <module/my_picture/controller/picture_rows.h>

#include <algorithm>

namespace {
RefreshState aiShadeListFailureState(const std::optional<QString> &code)
{
    if (code == QStringLiteral("-6"))
        return RefreshState::offline;
    if (code == QStringLiteral("-5"))
        return RefreshState::timeout;
    return RefreshState::fail;
}
}  // namespace

AIShadePhotoListController::AIShadePhotoListController(QObject *parent) : QObject(parent), m_rows(new PictureRows(this))
{
}

AIShadePhotoListController::~AIShadePhotoListController()
{
    cancelRequestImmediately();
}

QAbstractItemModel *AIShadePhotoListController::rows()
{
    return m_rows;
}

std::optional<FileResult> AIShadePhotoListController::at(int index) const
{
    if (index < 0 || index >= m_items.size())
        return std::nullopt;
    return m_items.at(index);
}

// Passing false changes the state silently; an unchanged state emits nothing either way.
void AIShadePhotoListController::updateState(RefreshState state, bool shouldUpdate)
{
    if (m_state == state)
        return;
    m_state = state;
    if (shouldUpdate)
        emit updated();
}

// func runs after success and after failure, but not when the load is ignored, superseded or
// outlived by the controller.
QCoro::Task<void> AIShadePhotoListController::doRefresh(bool refresh, std::function<void()> func, std::optional<int>)
{
    if (!refresh && m_loading)
        co_return;
    QPointer<AIShadePhotoListController> self(this);
    if (refresh) {
        m_hasMore = false;
        m_pageNum = 1;
    } else {
        m_pageNum += 1;
    }
    // If load 4 is waiting when a refresh starts load 5, the answer to 4 finds 4 != 5 and returns
    // without touching the list, the page number or m_loading, which now belong to load 5.
    const quint64 serial = ++m_loadSerial;
    m_loading = true;
    updateState(RefreshState::loading, false);
    if (!m_cancelToken)
        m_cancelToken = new CancelToken(this);

    // refresh holds for the whole call, while firstPage turns false once the loop moves on to a
    // following page.
    bool firstPage = refresh;
    for (;;) {
        const FileFindResponse answer = co_await FileHttpClient::get().findFileByType(m_pageNum, m_cancelToken);
        if (!self || serial != m_loadSerial)
            co_return;
        m_loading = false;
        if (answer.errorCode != QStringLiteral("0")) {
            // Takes back the step to the failed page: if page 3 fails the number returns to 2, and
            // the next load asks for 3 again.
            if (!firstPage)
                m_pageNum -= 1;
            updateState(aiShadeListFailureState(answer.errorCode));
            std::optional<int> code;
            if (const std::optional<qint64> parsed = safetyParseInt(answer.errorCode.value_or(QString())))
                code = int(*parsed);
            m_responseError = ResponseError{code, answer.errorMsg};
            emit responseErrorChanged(m_responseError);
            break;
        }
        // The count is taken before filtering because it tells whether the NAS has more: 100
        // received with 30 kept means another page may follow, while 99 received is the last page.
        const qsizetype received = answer.data ? answer.data->size() : 0;
        const QList<FileResult> kept = filterPictureList(answer.data);
        if (firstPage) {
            m_items = kept;
            m_hasMore = received >= kPageSize;
            m_rows->sync(int(m_items.size()), true);
        } else if (received == 0) {
            m_hasMore = false;
        } else {
            m_hasMore = received >= kPageSize;
            m_items.append(kept);
            std::stable_sort(m_items.begin(), m_items.end(),
                             [](const FileResult &a, const FileResult &b) { return a.compareTo(b) < 0; });
            // The rows are synced only after m_items is complete, so the count they are given
            // matches the list.
            m_rows->sync(int(m_items.size()), false);
        }
        // A full page with nothing to show says nothing about the next one: keep going.
        if (refresh && m_items.isEmpty() && m_hasMore) {
            m_pageNum += 1;
            firstPage = false;
            // Set again before the next request so that a next-page load stays ignored while this
            // loop is still searching.
            m_loading = true;
            continue;
        }
        updateState(refresh && m_items.isEmpty() ? RefreshState::empty : RefreshState::finish);
        emit updated();
        break;
    }
    if (func)
        func();
}

void AIShadePhotoListController::cancelRequestImmediately()
{
    if (!m_cancelToken)
        return;
    m_cancelToken->cancel();
    m_cancelToken->deleteLater();
    // Clearing the pointer at once makes the next doRefresh create a fresh token, since
    // deleteLater destroys the cancelled one only later.
    m_cancelToken = nullptr;
}
