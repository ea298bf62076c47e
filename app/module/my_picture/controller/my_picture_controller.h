#pragma once

#include "module/my_picture/controller/picture_timeline.h"

#include <module/filelist/file_list_const/i_refresh_model.h>
#include <module/filelist/vmodel/batch_op_result.h>
#include <module/find/controller/response_error.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class CancelToken;
class FileBaseVModel;
class PictureRows;

/**
 * The picture timeline: pages through every image of the NAS (100 a page, newest first), leaves
 * out unfinished uploads and smart-album copies, and groups the rest by local day, newest day
 * first and newest photo first inside a day. Keeps the selection of the select mode, saves it
 * across a reload that must keep it, and deletes the selected photos.
 *
 * Loads: a first-page load supersedes a load in flight (whose answer is then dropped); a next-page
 * load while another load runs is ignored, so no page is skipped or merged twice. A full first page
 * whose photos are all left out asks for the following pages until one keeps a photo or the NAS
 * has no more. Failures come back as state() and responseError(); updated() is the rebuild of the
 * page. UI loop only.
 */
class MyPictureController : public QObject, public IRefreshModel
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 100;
    // The reasons a reload restores the saved selection: back from the gallery, after an upload.
    static constexpr int kActionGallery = 2;
    static constexpr int kActionUpload = 3;

    explicit MyPictureController(QObject *parent = nullptr);
    ~MyPictureController() override;

    // IRefreshModel
    RefreshState state() const override { return m_state; }
    bool isEmpty() const override { return m_timeline.isEmpty(); }
    int count() const override { return m_timeline.count(); }
    bool nomore() const override { return !m_hasMore; }
    QCoro::Task<void> doRefresh(bool refresh = true, std::function<void()> func = {},
                                std::optional<int> action = std::nullopt) override;
    QAbstractItemModel *rows() override;

    // The day group at index, newest day first; null out of range.
    const PictureItem *at(int index) const { return m_timeline.at(index); }
    int pageNum() const { return m_pageNum; }

    bool selectMode() const { return m_selectMode; }
    // Leaving the select mode clears every selection.
    void setSelectMode(bool on);
    // Sets the flag of the photo at (group, photo) and rebuilds, only when it changes.
    void setItemSelected(int group, int photo, bool selected);
    void setAllItemSelected(bool selected);
    int selectCount() const;
    // Keeps the current selection for the next restoring reload.
    void saveSelectItems();
    // The photos of every group in display order, as NAS files.
    QList<NasFile> allFiles() const;

    // Deletes the selected photos one after another; the groups stay until the page reloads.
    QCoro::Task<BatchOpResult> batchDeleteSelectedItems();
    // Cancels the load in flight; it ends as a failure.
    void cancelRequestImmediately();

    // Whether a finished upload of this path is an image (the timeline then reloads).
    static bool isMatch(const QString &filePath);

    const ResponseError &responseError() const { return m_responseError; }

signals:
    // Rebuild: the groups, the selection or the state changed.
    void updated();
    // A load failed with this code and message (sent also when equal to the last one).
    void responseErrorChanged(const ResponseError &error);

private:
    void update();
    void updateState(RefreshState state, bool shouldUpdate = true);

    int m_pageNum = 1;
    PictureTimeline m_timeline;
    RefreshState m_state = RefreshState::init;
    bool m_hasMore = false;
    bool m_selectMode = false;
    std::optional<QList<FileResult>> m_lastSelectItems;
    QPointer<CancelToken> m_cancelToken;
    // Counts the loads started: an answer applies only while its load is the newest.
    quint64 m_loadSerial = 0;
    bool m_loading = false;
    ResponseError m_responseError;
    PictureRows *m_rows = nullptr;
    std::unique_ptr<FileBaseVModel> m_fileOps;
};
