#pragma once

#include <common/widget/thumbnail/loader/image_lock.h>

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>

#include <functional>

class FileListVModel;

/**
 * The thumbnails of a folder's painted rows. Only rows being painted ask, so only visible rows
 * load; each item loads once (the provider caches it) under the folder page's one image lock,
 * and the view is repainted when an image arrives. Items without a picture (folders, plain
 * files) answer a null image and keep their type icon.
 */
class FileRowThumbnails : public QObject
{
    Q_OBJECT
public:
    FileRowThumbnails(FileListVModel *vmodel, std::function<void()> repaint, QObject *parent = nullptr);

    QImage thumbnail(int row, QSize box);
    // Loads asked for and not yet answered.
    int pending() const { return int(m_pending.size()); }

signals:
    void pendingChanged(int pending);

private:
    QPointer<FileListVModel> m_vmodel;
    std::function<void()> m_repaint;
    ImageLock m_imageLock;
    QSet<QString> m_pending;
    // Keys whose load failed: painted as icons until the next listing.
    QSet<QString> m_failed;
};
