#pragma once

#include "platform/platform_export.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QStringList>

namespace platform {

/**
 * The system share sheet. There is none here: a request is recorded and announced, so the host
 * (or a test) can see which files the user chose to share and where the sheet was anchored.
 */
class NAS_PLATFORM_EXPORT ShareSheet : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QStringList paths;
        QRect origin;  // the pop-over anchor in global coordinates
    };

    static ShareSheet &instance();

    void shareFiles(const QStringList &paths, const QRect &origin);
    const QList<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

signals:
    void shared(const QStringList &paths, const QRect &origin);

private:
    ShareSheet() = default;
    QList<Request> m_requests;
};

}  // namespace platform
