#pragma once

#include "picture_data/internal/my_picture/picture_paging_controller.h"
#include "picture_data/internal/my_picture/picture_timeline.h"

#include <vmodel/batch_op_result.h>

#include <QList>

#include <memory>
#include <optional>

class FileBaseVModel;

/**
 * The picture timeline: the NAS's images grouped by local day, newest day first and newest photo
 * first inside a day. Keeps the selection of the select mode, saves it across a reload that must
 * keep it, and deletes the selected photos.
 */
class MyPictureController : public PicturePagingController
{
    Q_OBJECT
public:
    // The reasons a reload restores the saved selection: back from the gallery, after an upload.
    static constexpr int kActionGallery = 2;
    static constexpr int kActionUpload = 3;

    explicit MyPictureController(LoginState *login, QObject *parent = nullptr);
    ~MyPictureController() override;

    bool isEmpty() const override { return m_timeline.isEmpty(); }
    int count() const override { return m_timeline.count(); }

    // The day group at index, newest day first; null out of range.
    const PictureItem *at(int index) const { return m_timeline.at(index); }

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
    // Whether a finished upload of this path is an image (the timeline then reloads).
    static bool isMatch(const QString &filePath);

private:
    void loadStarting(bool refresh, std::optional<int> action) override;
    void takePage(bool firstPage, qsizetype received, const QList<FileResult> &kept) override;
    void pagesTaken() override;
    void update();

    PictureTimeline m_timeline;
    bool m_selectMode = false;
    std::optional<QList<FileResult>> m_lastSelectItems;
    // The selection the load under way restores (taken from m_lastSelectItems by its reload).
    QList<FileResult> m_restoring;
    std::unique_ptr<FileBaseVModel> m_fileOps;
};
