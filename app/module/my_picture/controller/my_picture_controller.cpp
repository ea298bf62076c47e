/*
 * Loads the picture timeline page by page, keeps its selection and deletes the chosen photos.
 * doRefresh() asks the server for a page, passes it through filterPictureList() and merges the
 * rest into m_timeline; then m_rows is synced to the group count and updated() tells the page to
 * rebuild. m_loading, m_loadSerial and m_cancelToken are shared by overlapping loads and decide
 * which of them may change the state. The selection flags live in the timeline entries, so a
 * reload loses them unless saveSelectItems() ran before and the action asks for them.
 */
#include "module/my_picture/controller/my_picture_controller.h"

#include "module/my_picture/controller/picture_list_filter.h"
#include "module/my_picture/controller/picture_rows.h"

#include <common/file/file_property.h>
#include <common/http/cancel_token.h>
#include <module/filelist/file_list_const/file_list_const.h>
#include <module/filelist/http/file_http_client.h>
#include <module/filelist/vmodel/file_base_vmodel.h>
#include <module/find/controller/find_highlight.h>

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

RefreshState myPictureFailureState(const std::optional<QString> &code)
{
    if (code == QStringLiteral("-6"))
        return RefreshState::offline;
    if (code == QStringLiteral("-5"))
        return RefreshState::timeout;
    return RefreshState::fail;
}

}  // namespace

MyPictureController::MyPictureController(QObject *parent)
    : QObject(parent), m_rows(new PictureRows(this)), m_fileOps(std::make_unique<MyPictureFileOps>())
{
}

MyPictureController::~MyPictureController()
{
    cancelRequestImmediately();
}

QAbstractItemModel *MyPictureController::rows()
{
    return m_rows;
}

void MyPictureController::update()
{
    emit updated();
}

void MyPictureController::updateState(RefreshState state, bool shouldUpdate)
{
    if (m_state == state)
        return;
    m_state = state;
    if (shouldUpdate)
        update();
}

QCoro::Task<void> MyPictureController::doRefresh(bool refresh, std::function<void()> func, std::optional<int> action)
{
    if (!refresh && m_loading)
        co_return;
    QPointer<MyPictureController> self(this);
    QList<FileResult> previous;
    if (refresh) {
        m_hasMore = false;
        m_pageNum = 1;
        // The saved selection is used once: it moves into this load, and later restoring reloads
        // start without it.
        if ((action == kActionGallery || action == kActionUpload) && m_lastSelectItems) {
            previous = *m_lastSelectItems;
            m_lastSelectItems.reset();
        }
    } else {
        m_pageNum += 1;
    }
    const quint64 serial = ++m_loadSerial;
    m_loading = true;
    // No rebuild here: the old groups stay in place until the first page has answered.
    updateState(RefreshState::loading, false);
    if (!m_cancelToken)
        m_cancelToken = new CancelToken(this);

    bool firstPage = refresh;
    for (;;) {
        const FileFindResponse answer = co_await FileHttpClient::get().findFileByType(m_pageNum, m_cancelToken);
        // self must be tested first, since m_loadSerial belongs to the controller. A superseded
        // load leaves m_loading alone, because the flag now belongs to the newer load.
        if (!self || serial != m_loadSerial)
            co_return;
        if (answer.errorCode != QStringLiteral("0")) {
            // Steps back so that the next load asks for the failed page again: if page 4 fails,
            // m_pageNum returns to 3 and the next call makes it 4.
            if (!firstPage)
                m_pageNum -= 1;
            m_loading = false;
            updateState(myPictureFailureState(answer.errorCode));
            std::optional<int> code;
            if (const std::optional<qint64> parsed = safetyParseInt(answer.errorCode.value_or(QString())))
                code = int(*parsed);
            m_responseError = ResponseError{code, answer.errorMsg};
            emit responseErrorChanged(m_responseError);
            break;
        }
        // Counted before filtering, because the size of the raw answer tells whether more pages
        // may follow: 100 received with 3 kept still means more, 40 received means the end.
        const qsizetype received = answer.data ? answer.data->size() : 0;
        const QList<FileResult> kept = filterPictureList(answer.data);
        if (firstPage) {
            m_timeline.clear();
            m_rows->sync(0, true);
        }
        if (received == 0 && !firstPage) {
            m_hasMore = false;
        } else {
            m_hasMore = received >= kPageSize;
            m_timeline.addFiles(kept, previous);
        }
        // A full page with nothing to show says nothing about the next one: keep going.
        if (refresh && m_timeline.isEmpty() && m_hasMore) {
            fPrint(QStringLiteral("my_picture page ") + QString::number(m_pageNum) +
                   QStringLiteral(" kept no photo, asking for the next"));
            m_pageNum += 1;
            // The timeline is cleared already, and from here on a failure must step m_pageNum
            // back.
            firstPage = false;
            continue;
        }
        m_loading = false;
        m_rows->sync(m_timeline.count(), false);
        if (m_timeline.isEmpty() && refresh) {
            updateState(RefreshState::empty);
        } else {
            updateState(RefreshState::finish);
        }
        update();
        break;
    }
    // Runs after success and failure alike, but not for a load that was ignored or superseded.
    if (func)
        func();
}

void MyPictureController::setSelectMode(bool on)
{
    m_selectMode = on;
    if (!on) {
        for (PictureItem &group : m_timeline.groups()) {
            for (auto &entry : group.files) entry.selected = false;
        }
    }
    m_rows->sync(m_timeline.count(), false);
    update();
}

void MyPictureController::setItemSelected(int group, int photo, bool selected)
{
    // group is the display position, newest day first, not the position in groups().
    PictureItem *item = m_timeline.at(group);
    if (!item || photo < 0 || photo >= item->files.size() || item->files[photo].selected == selected)
        return;
    item->files[photo].selected = selected;
    m_rows->sync(m_timeline.count(), false);
    update();
}

void MyPictureController::setAllItemSelected(bool selected)
{
    for (PictureItem &group : m_timeline.groups()) {
        for (auto &entry : group.files) entry.selected = selected;
    }
    m_rows->sync(m_timeline.count(), false);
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
    QList<FileResult> saved;
    for (int i = 0; i < m_timeline.count(); ++i) {
        for (const auto &entry : m_timeline.at(i)->files) {
            if (entry.selected)
                saved.append(entry.item);
        }
    }
    m_lastSelectItems = saved;
}

QList<NasFile> MyPictureController::allFiles() const
{
    QList<NasFile> files;
    for (int i = 0; i < m_timeline.count(); ++i) {
        for (const auto &entry : m_timeline.at(i)->files) files.append(entry.item.toNasFile());
    }
    return files;
}

QCoro::Task<BatchOpResult> MyPictureController::batchDeleteSelectedItems()
{
    // Collected before the wait, so later changes of the selection do not alter what is deleted.
    QList<SelectItem<NasFile>> chosen;
    for (int i = 0; i < m_timeline.count(); ++i) {
        for (const auto &entry : m_timeline.at(i)->files) {
            if (entry.selected)
                chosen.append(SelectItem<NasFile>{false, entry.item.toNasFile()});
        }
    }
    const BatchOpResult result = co_await m_fileOps->batchDeleteFiles(std::move(chosen));
    co_return result;
}

void MyPictureController::cancelRequestImmediately()
{
    if (!m_cancelToken)
        return;
    m_cancelToken->cancel();
    m_cancelToken->deleteLater();
    // The next load creates a new token. m_loading stays set until the cancelled request answers
    // and the load ends itself.
    m_cancelToken = nullptr;
}

bool MyPictureController::isMatch(const QString &filePath)
{
    const std::optional<QString> name = extractFilename(filePath);
    if (!name || name->isEmpty())
        return false;
    const std::optional<FileType> type = FileProperty::getFileType(name);
    return type && type->type == MediaType::image;
}
