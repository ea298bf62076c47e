#pragma once

#include "tests/support/fake_operator.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

namespace testsupport {

class FakeNasDisk;

// One category album as the album set-up answers it.
struct FakeSmartAlbum
{
    QString filename;
    std::optional<qint64> filecount;  // none: the member is left out
    qint64 mtime = 1714528800;
};

/**
 * The NAS's smart-album set-up "capacity.nas.cloud.init.open.ai" on the control server's relay,
 * a strict peer: the request must come from the signed-in user (1010 otherwise), on the relay
 * "/nas/rd_center/data/get" with exactly {"method", "type": 1, "data": {}} (400 otherwise). It
 * answers the scripted albums in the scripted order, or the scripted NAS error code. Every other
 * protocol method goes on to the NAS disk, so listings of "/智能相册" come from the folder.
 * Thread-safe.
 */
class FakeSmartAlbumService
{
public:
    FakeSmartAlbumService(FakeOperator &op, FakeNasDisk &disk);
    ~FakeSmartAlbumService();

    // The albums answered, in this order; none: the answer carries no list.
    void setAlbums(std::optional<QList<FakeSmartAlbum>> albums);
    // A NAS code other than "0" answers that code and no albums.
    void setErrorCode(const QString &code);
    // Set-up requests answered so far (refusals not counted).
    int answered() const;

private:
    FakeResponse handle(const RecordedRequest &r);

    FakeOperator &m_op;
    FakeNasDisk &m_disk;
    mutable QMutex m_mutex;  // guards everything below
    std::optional<QList<FakeSmartAlbum>> m_albums = QList<FakeSmartAlbum>();
    QString m_errorCode = QStringLiteral("0");
    int m_answered = 0;
    // Its handlers on the operator's servers; closed first thing in the destructor, so none runs
    // while this object's state goes.
    HandlerLifeline m_lifeline;
};

}  // namespace testsupport
