#pragma once

#include <QByteArray>

#include <sys/types.h>

/**
 * The two calls that make and fill segment files. The system's by default; a test puts a disk of
 * its own in their place (one that fills up at a given size, or one that takes no writes) to reach
 * a full or read-only disk as any user, without mounting a small file system.
 */
class QZVTDisk
{
public:
    virtual ~QZVTDisk() = default;
    // As ::open and ::pwrite: -1 with errno set on failure.
    virtual int create(const QByteArray &path, int flags, mode_t mode);
    virtual ssize_t pwrite(int fd, const void *data, size_t size, off_t offset);

    // The disk in use. setCurrent(nullptr) brings the system's back; whoever sets another keeps
    // it alive until then.
    static QZVTDisk &current();
    static void setCurrent(QZVTDisk *disk);
};
