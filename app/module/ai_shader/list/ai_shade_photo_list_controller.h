#pragma once

#include <module/filelist/entity/file_result.h>
#include <module/filelist/file_list_const/i_refresh_model.h>
#include <module/find/controller/response_error.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class CancelToken;
class PictureRows;

/**
 * The photos the AI-colouring picker offers: every image of the NAS, 100 a page, newest first, as
 * one flat list, without unfinished uploads and smart-album copies. A first page is shown in answer
 * order; each later page is merged in and the whole list sorted newest first.
 *
 * Loads: a first-page load supersedes a load in flight (its answer is dropped); a next-page load
 * while another runs is ignored. A full first page whose photos are all left out asks for the
 * following pages until one keeps a photo or the NAS has no more. updated() is the rebuild of the
 * page; failures come back as state() and responseErrorChanged(). UI loop only.
 */
class AIShadePhotoListController : public QObject, public IRefreshModel
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 100;

    explicit AIShadePhotoListController(QObject *parent = nullptr);
    ~AIShadePhotoListController() override;

    RefreshState state() const override { return m_state; }
    bool isEmpty() const override { return m_items.isEmpty(); }
    int count() const override { return int(m_items.size()); }
    bool nomore() const override { return !m_hasMore; }
    QCoro::Task<void> doRefresh(bool refresh = true, std::function<void()> func = {},
                                std::optional<int> action = std::nullopt) override;
    QAbstractItemModel *rows() override;

    const QList<FileResult> &items() const { return m_items; }
    // The photo at index; none out of range.
    std::optional<FileResult> at(int index) const;
    int pageNum() const { return m_pageNum; }
    void cancelRequestImmediately();
    const ResponseError &responseError() const { return m_responseError; }

signals:
    void updated();
    void responseErrorChanged(const ResponseError &error);

private:
    void updateState(RefreshState state, bool shouldUpdate = true);

    int m_pageNum = 1;
    QList<FileResult> m_items;
    RefreshState m_state = RefreshState::init;
    bool m_hasMore = false;
    QPointer<CancelToken> m_cancelToken;
    // Counts the loads started: an answer applies only while its load is the newest.
    quint64 m_loadSerial = 0;
    bool m_loading = false;
    ResponseError m_responseError;
    PictureRows *m_rows = nullptr;
};
