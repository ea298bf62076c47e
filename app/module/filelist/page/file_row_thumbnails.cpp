/*
 * Answers a row's paint request from the thumbnail cache, or starts a load and returns a null
 * image for now. When the load ends, the view is repainted and asks again, this time finding the
 * cached image. Two key sets keep repeated paints from starting the same load twice: one for
 * running loads, one for failed ones.
 */
#include "module/filelist/page/file_row_thumbnails.h"

#include "module/filelist/vmodel/file_list_vmodel.h"

#include <common/widget/thumbnail/loader/file_thumbnail_image.h>
#include <common/widget/thumbnail/loader/file_thumbnail_view_model.h>

FileRowThumbnails::FileRowThumbnails(FileListVModel *vmodel, std::function<void()> repaint, QObject *parent)
    : QObject(parent), m_vmodel(vmodel), m_repaint(std::move(repaint)), m_imageLock(QStringLiteral("fileList"))
{
    if (m_vmodel)
        connect(m_vmodel, &FileBaseVModel::changed, this, [this] {
            // Failed keys are forgotten when a listing starts, which gives each of them another
            // try after a reload.
            if (m_vmodel && m_vmodel->state() == RefreshState::loading)
                m_failed.clear();
        });
}

QImage FileRowThumbnails::thumbnail(int row, QSize box)
{
    if (!m_vmodel)
        return {};
    const std::optional<NasFile> file = m_vmodel->getItem(row);
    if (!file || !file->isFile.value_or(false))
        return {};
    auto item = FileThumbnailViewModel::fromNasFile(*file);
    if (!item->isImageType() && !item->isVideoType() && !item->isPdfType())
        return {};
    const FileThumbnailImage provider(item, box.width(), box.height(), &m_imageLock);
    if (const std::optional<QImage> cached = provider.cachedImage())
        return *cached;
    const QString key = provider.cacheKey();
    if (m_pending.contains(key) || m_failed.contains(key))
        return {};
    // The key is recorded before resolve(), because the callback takes it out again.
    m_pending.insert(key);
    emit pendingChanged(pending());
    QPointer<FileRowThumbnails> self(this);
    provider.resolve(this, [self, key](const ThumbnailLoadResult &result) {
        if (!self)
            return;
        self->m_pending.remove(key);
        // The failure must be noted before the repaint below; otherwise that repaint would start
        // the same load again, and a broken file would loop.
        if (!result.ok())
            self->m_failed.insert(key);
        if (self->m_repaint)
            self->m_repaint();
        emit self->pendingChanged(self->pending());
    });
    return {};
}
