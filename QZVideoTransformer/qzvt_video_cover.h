#pragma once

#include <QImage>
#include <QString>

#include <optional>

/**
 * The first frame of a video, decoded with GStreamer at the video's own pixel size. Blocks the
 * calling thread (never call it on the UI thread); a file that cannot be opened or decoded gives
 * nothing.
 */
class QZVTVideoCover
{
public:
    // address: a local path ("/..."), a file address ("file:..."), or any other address (a proxy
    // address goes through the proxy itself).
    static std::optional<QImage> firstFrame(const QString &address, int timeoutMs = 30000);
};
