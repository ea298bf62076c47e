/*
 * Keeps the list of picture models and the current index in step while files are checked and
 * deleted on the NAS. A delete first asks whether the file exists, then sends the request, and
 * touches the list only after a successful answer. The notifier or a model can be gone after each
 * wait, so the coroutines hold copies and guarded pointers across it.
 */
#include "photo/photo_preview_notifier.h"

#include "photo/photo_view_model.h"

#include <protocol/http/file_http_client.h>

#include <QPointer>

namespace {
template <typename Response>
PhotoOpResult failureOf(const Response &response)
{
    if (response.offline())
        return PhotoOpResult::offline;
    if (response.timeout())
        return PhotoOpResult::timeout;
    return PhotoOpResult::failed;
}
}  // namespace

PhotoPreviewNotifier::PhotoPreviewNotifier(QList<NasFile> files, int index, LoginState *login, QObject *parent)
    : QObject(parent), m_client(std::make_shared<FileHttpClient>(login)), m_files(std::move(files)), m_index(index)
{
    for (const NasFile &file : std::as_const(m_files)) m_models << new PhotoViewModel(file, login, this);
}

LoginState *PhotoPreviewNotifier::login() const
{
    return m_client->login();
}

PhotoViewModel *PhotoPreviewNotifier::operator[](int position) const
{
    return position >= 0 && position < m_models.size() ? m_models.at(position) : nullptr;
}

void PhotoPreviewNotifier::setIndex(int index)
{
    m_index = index;
    emit changed();
}

std::optional<NasFile> PhotoPreviewNotifier::currentImage() const
{
    // The index is not range-checked when set; at() turns a bad one into null here.
    if (PhotoViewModel *model = at(m_index))
        return model->file();
    return std::nullopt;
}

void PhotoPreviewNotifier::notifyChange()
{
    emit changed();
}

QString PhotoPreviewNotifier::selectorTitle(int maxLimit, int selectCount)
{
    if (maxLimit > 0)
        return QStringLiteral("云冲印(%1/%2)").arg(selectCount).arg(maxLimit);
    if (selectCount > 0)
        return QStringLiteral("云冲印(%1)").arg(selectCount);
    return QStringLiteral("云冲印");
}

QCoro::Task<PhotoOpResult> PhotoPreviewNotifier::isImageExist(NasFile file)
{
    // This copy keeps the client alive if the notifier is destroyed during the request.
    const std::shared_ptr<FileHttpClient> client = m_client;
    const FileExistResponse answer =
        co_await client->isFileExist(file.path.value_or(QString()), file.name.value_or(QString()));
    if (answer.success())
        co_return answer.data == true ? PhotoOpResult::ok : PhotoOpResult::missing;
    co_return failureOf(answer);
}

QCoro::Task<std::optional<PhotoOpResult>> PhotoPreviewNotifier::deleteImage(int position)
{
    PhotoViewModel *model = at(position);
    if (!model)
        co_return std::nullopt;
    QPointer<PhotoPreviewNotifier> self(this);
    QPointer<PhotoViewModel> target(model);
    const NasFile file = model->file();
    const std::shared_ptr<FileHttpClient> client = m_client;
    // A picture whose existence cannot be confirmed is treated as gone.
    const PhotoOpResult exists = co_await isImageExist(file);
    if (!self || !target)
        co_return PhotoOpResult::missing;
    // An offline or timed-out check also ends as missing, so those two codes can come only from
    // the delete request below.
    if (exists != PhotoOpResult::ok)
        co_return PhotoOpResult::missing;
    const NasVoidResponse answer =
        co_await client->deleteFile(file.path.value_or(QString()), file.name.value_or(QString()));
    if (!self)
        co_return PhotoOpResult::failed;
    if (!answer.success())
        co_return failureOf(answer);
    // The list may have changed while the NAS answered: remove the model where it is now.
    const int removed = target ? int(m_models.indexOf(target.data())) : -1;
    // With the model already gone there is nothing to remove, but the file was deleted, so the
    // flag and the signal still follow.
    if (removed >= 0) {
        m_models.removeAt(removed);
        target->deleteLater();
        // The index moves only when it would point past the end. With three models and index 2,
        // deleting the last gives index 1; deleting the middle one at index 1 keeps 1, now the
        // next picture; deleting the only one gives -1.
        if (removed <= m_index && m_index > int(m_models.size()) - 1)
            m_index -= 1;
    }
    m_hasDeleted = true;
    emit changed();
    co_return PhotoOpResult::ok;
}
