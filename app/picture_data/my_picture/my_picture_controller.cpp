/*
 * Connects the paging base class to the day groups and looks after the photo selection. Within a
 * load, loadStarting() picks the selection to restore, takePage() puts the kept photos into the
 * timeline, and pagesTaken() gives the rows their final count. The selection exists only as flags
 * on the timeline's entries, so a first page drops it unless saveSelectItems() ran before a reload
 * that restores it.
 */
#include "picture_data/my_picture/my_picture_controller.h"

#include "picture_data/internal/my_picture/picture_rows.h"

#include <find_data/find_highlight.h>
#include <http/file/file_property.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_base_vmodel.h>

namespace {

// The file operations of the base view model, for the timeline's deletions; it lists nothing.
class MyPictureFileOps : public FileBaseVModel
{
public:
    using FileBaseVModel::FileBaseVModel;
    bool isRoot() const override { return false; }
    QCoro::Task<> doRefresh(bool) override { co_return; }
    void removeFile(const NasFile &) override {}
};

}  // namespace

MyPictureController::MyPictureController(LoginState *login, QObject *parent)
    : PicturePagingController(login, parent), m_fileOps(std::make_unique<MyPictureFileOps>(login))
{
}

MyPictureController::~MyPictureController() = default;

void MyPictureController::update()
{
    emit updated();
}

void MyPictureController::loadStarting(bool refresh, std::optional<int> action)
{
    // Emptied for every load, so a plain reload or a next page marks nothing. A saved selection is
    // used up by one restoring reload; a reload for another action leaves it saved.
    m_restoring.clear();
    if (refresh && (action == kActionGallery || action == kActionUpload) && m_lastSelectItems) {
        m_restoring = *m_lastSelectItems;
        m_lastSelectItems.reset();
    }
}

void MyPictureController::takePage(bool firstPage, qsizetype received, const QList<FileResult> &kept)
{
    if (firstPage) {
        m_timeline.clear();
        // The reset goes to zero rows; pagesTaken() grows them once the load has all its pages.
        pictureRows()->sync(0, true);
    }
    if (received == 0 && !firstPage)
        return;
    m_timeline.addFiles(kept, m_restoring);
}

void MyPictureController::pagesTaken()
{
    // Rows count days, not photos: 100 photos spread over 3 new days add 3 rows, and photos that
    // all fall into days already listed add none.
    pictureRows()->sync(m_timeline.count(), false);
}

void MyPictureController::setSelectMode(bool on)
{
    m_selectMode = on;
    if (!on) {
        for (PictureItem &group : m_timeline.groups()) {
            for (auto &entry : group.files) entry.selected = false;
        }
    }
    pictureRows()->sync(m_timeline.count(), false);
    update();
}

void MyPictureController::setItemSelected(int group, int photo, bool selected)
{
    // The group index is in display order, newest day first, and at() gives null when it is out of
    // range.
    PictureItem *item = m_timeline.at(group);
    if (!item || photo < 0 || photo >= item->files.size() || item->files[photo].selected == selected)
        return;
    item->files[photo].selected = selected;
    pictureRows()->sync(m_timeline.count(), false);
    update();
}

void MyPictureController::setAllItemSelected(bool selected)
{
    for (PictureItem &group : m_timeline.groups()) {
        for (auto &entry : group.files) entry.selected = selected;
    }
    pictureRows()->sync(m_timeline.count(), false);
    update();
}

int MyPictureController::selectCount() const
{
    int n = 0;
    for (const PictureItem &group : m_timeline.groups()) n += group.selectCount();
    return n;
}

void MyPictureController::saveSelectItems()
{
    // The records are copied because the entries only point into the timeline's pages, which the
    // reload clears. With nothing selected, an empty list replaces the one saved before.
    QList<FileResult> saved;
    for (int i = 0; i < m_timeline.count(); ++i) {
        for (const auto &entry : m_timeline.at(i)->files) {
            if (entry.selected)
                saved.append(*entry.item);
        }
    }
    m_lastSelectItems = saved;
}

QList<NasFile> MyPictureController::allFiles() const
{
    QList<NasFile> files;
    for (int i = 0; i < m_timeline.count(); ++i) {
        for (const auto &entry : m_timeline.at(i)->files) files.append(entry.item->toNasFile());
    }
    return files;
}

QCoro::Task<BatchOpResult> MyPictureController::batchDeleteSelectedItems()
{
    // Copied out before the suspension, so a reload that clears the timeline meanwhile does not
    // touch the list being deleted.
    QList<SelectItem<NasFile>> chosen;
    for (int i = 0; i < m_timeline.count(); ++i) {
        for (const auto &entry : m_timeline.at(i)->files) {
            if (entry.selected)
                chosen.append(SelectItem<NasFile>{false, entry.item->toNasFile()});
        }
    }
    const BatchOpResult result = co_await m_fileOps->batchDeleteFiles(std::move(chosen));
    co_return result;
}

bool MyPictureController::isMatch(const QString &filePath)
{
    const std::optional<QString> name = extractFilename(filePath);
    if (!name || name->isEmpty())
        return false;
    const std::optional<FileType> type = FileProperty::getFileType(name);
    return type && type->type == MediaType::image;
}
