#pragma once

#include <find_data/response_error.h>
#include <protocol/entity/file_result.h>
#include <protocol/file_list_const/i_refresh_model.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class CancelToken;
class FileHttpClient;
class LoginState;
class PictureRows;

/**
 * Pages through every image of the NAS, 100 a page, newest first, without unfinished uploads and
 * smart-album copies; a subclass decides how the kept photos of each page are shown.
 *
 * Loads: a first-page load supersedes a load in flight (its answer is dropped); a next-page load
 * while another runs is ignored, so no page is skipped or merged twice. A full first page whose
 * photos are all left out asks for the following pages until one keeps a photo or the NAS has no
 * more. updated() is the rebuild of the page; failures come back as state() and
 * responseErrorChanged(). UI loop only.
 */
class PicturePagingController : public QObject, public IRefreshModel
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 100;

    ~PicturePagingController() override;

    // The user whose photos are listed; null once that state has gone.
    LoginState *login() const;

    RefreshState state() const override { return m_state; }
    bool nomore() const override { return !m_hasMore; }
    QCoro::Task<void> doRefresh(bool refresh = true, std::function<void()> func = {},
                                std::optional<int> action = std::nullopt) override;
    QAbstractItemModel *rows() override;

    int pageNum() const { return m_pageNum; }
    // Cancels the load in flight; it ends as a failure.
    void cancelRequestImmediately();
    const ResponseError &responseError() const { return m_responseError; }

signals:
    // Rebuild: the photos, the selection or the state changed.
    void updated();
    // A load failed with this code and message (sent also when equal to the last one).
    void responseErrorChanged(const ResponseError &error);

protected:
    // login: the user whose photos are listed; the pages are asked for with that user's token only.
    PicturePagingController(LoginState *login, QObject *parent);

    // A load is about to ask for its first page: a reload (`refresh`) for `action`, the reason
    // the page gave, or the next page.
    virtual void loadStarting(bool refresh, std::optional<int> action);
    // Takes in the photos kept of one page; `firstPage` starts the list over, `received` is how
    // many entries the NAS answered before any was left out.
    virtual void takePage(bool firstPage, qsizetype received, const QList<FileResult> &kept) = 0;
    // The load has taken in its last page and is about to report it.
    virtual void pagesTaken();

    void updateState(RefreshState state, bool shouldUpdate = true);
    PictureRows *pictureRows() const { return m_rows; }

private:
    int m_pageNum = 1;
    RefreshState m_state = RefreshState::init;
    bool m_hasMore = false;
    QPointer<CancelToken> m_cancelToken;
    std::shared_ptr<FileHttpClient> m_files;
    // Counts the loads started: an answer applies only while its load is the newest.
    quint64 m_loadSerial = 0;
    bool m_loading = false;
    ResponseError m_responseError;
    PictureRows *m_rows = nullptr;
};
