#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

/**
 * The module's client of the video proxy's channel "im.torvik.nas.sdk/vistrel": the NAS host and
 * base address the sign-in tells it, address conversion for players, video covers and the
 * segment cache. Stateless and never failing towards its caller: a channel failure, or no engine
 * to send through, is printed (addresses redacted) and answers a fixed fallback.
 */
class Vistrel
{
public:
    static QCoro::Task<bool> updateNasHost(QString host);
    // The proxy does not implement this one yet; the answer is only printed.
    static QCoro::Task<bool> updateNasBaseURL(QString baseUrl);
    // The bytes of the proxy's segment cache; 0 when the answer is no integer or the channel failed.
    static QCoro::Task<qint64> getCacheSize();
    // Asks the proxy to delete its segment cache; the deletion may finish after the answer. The
    // answer when it is a truth value, else false.
    static QCoro::Task<bool> clearCache();
    // The proxy's local address of a NAS, SMB or HTTP(S) source; the source itself when the proxy
    // answers nothing usable or cannot be asked. Callers whose source carries credentials or a
    // token compare the answer with the source before handing it on.
    static QCoro::Task<QString> convertURL(QString sourceUrl);
    // The PNG of the video's first frame; none when no frame could be taken or on a failure.
    static QCoro::Task<std::optional<QByteArray>> requestVideoCoverImage(QString videoUrl);
};

// The short form of Vistrel::convertURL for a text.
namespace StreamEx {
QCoro::Task<QString> convert(QString sourceUrl);
}
