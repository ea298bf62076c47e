/*
 * Default forwards to the system calls, plus the process-wide atomic pointer that picks which disk
 * callers get.
 */
#include "QZVideoTransformer/qzvt_disk.h"

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace {
QZVTDisk s_system;
std::atomic<QZVTDisk *> s_current{nullptr};
}  // namespace

int QZVTDisk::create(const QByteArray &path, int flags, mode_t mode)
{
    return ::open(path.constData(), flags, mode);
}

ssize_t QZVTDisk::pwrite(int fd, const void *data, size_t size, off_t offset)
{
    return ::pwrite(fd, data, size, offset);
}

QZVTDisk &QZVTDisk::current()
{
    // Pairs with the release store, so a disk built before setCurrent is seen complete here.
    QZVTDisk *disk = s_current.load(std::memory_order_acquire);
    return disk ? *disk : s_system;
}

void QZVTDisk::setCurrent(QZVTDisk *disk)
{
    s_current.store(disk, std::memory_order_release);
}
