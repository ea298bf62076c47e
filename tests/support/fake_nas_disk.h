#pragma once

#include "tests/support/fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace testsupport {

/**
 * The NAS behind the control server, for tests: answers the NAS file protocol relayed on
 * "nas/rd_center/data/get" and "nas/rd_center/sdk/data/get" (body {"method", "type", "data"},
 * answer {"code", "msg", "data": {"errorCode", "errorMsg", "data"}}) by acting on a real folder
 * that stands in for the NAS disk, plus "nas/volume/info" and "/nas/account/getSubCapacity".
 *
 * Every NAS path is resolved against the NAS root first (resolveNasPath: relative, "\\", "//", "."
 * and ".." spellings name the same item); one that would leave the folder is refused with kBadPath
 * and nothing on disk is touched. Requests without a valid token never get here: the operator
 * refuses them (see FakeOperator). Listings are ordered by name, "." and ".." first, and
 * each row's "offset" is the position just after it, so the next page starts at the largest
 * offset seen. Faults (NAS codes, delays, dropped connections, raw bodies) are scripted per
 * method and used up call by call.
 *
 * Handlers run on the server's threads; one mutex guards the disk and the scripted state.
 */
class FakeNasDisk
{
public:
    // NAS codes this fake answers with.
    static inline const QString kOk = QStringLiteral("0");
    static inline const QString kNameTaken = QStringLiteral("12051");
    static inline const QString kNotFound = QStringLiteral("12052");
    static inline const QString kBadPath = QStringLiteral("12050");
    static inline const QString kUnknownMethod = QStringLiteral("12099");
    static inline const QString kRightsRefused = QStringLiteral("12051");

    struct Fault
    {
        QString errorCode;  // non-empty: answer this NAS code with errorMsg instead of acting
        QString errorMsg;
        int delayMs = 0;
        bool hang = false;
        bool dropConnection = false;
        bool actFirst = false;              // with dropConnection: the NAS acts, then its answer is lost
        std::optional<QByteArray> rawBody;  // answer exactly this HTTP body
        int httpStatus = 200;
        int times = 1;  // calls it applies to; -1 for every call
    };

    struct Volume
    {
        // A roomy volume, three tenths used, unless a test says otherwise: never this machine's
        // disk, whose fill would decide whether a page warns of a full NAS.
        qint64 capacity = 2LL << 40;
        qint64 capacityUsed = capacity * 3 / 10;
        QString internalConnect = QStringLiteral("SMB: smb://127.0.0.1/nas_share");
        QString status = QStringLiteral("normal");
        QString volumeName = QStringLiteral("volume1");
        qint64 size = 1099511627776LL;
        qint64 userSize = 0;  // bytes under the folder when 0
    };

    explicit FakeNasDisk(const QString &rootFolder);
    ~FakeNasDisk();

    // Adds the routes to the server (paths below `prefix`, e.g. "" or "/control").
    void install(FakeHttpServer &server, const QString &prefix = {});

    QString rootFolder() const { return m_root; }
    // The local path of a NAS path; none when it would leave the folder.
    std::optional<QString> localPath(const QString &nasPath) const;

    // "*" as the method applies to every protocol method (also the volume queries).
    void addFault(const QString &method, const Fault &fault);
    void clearFaults();
    void setVolume(const Volume &volume);
    // Folders whose rights a sub-account owns: updating them is refused.
    void setRightsLocked(const QString &directory, bool locked);
    void setRightsOwner(const QString &accountId, const QString &userName, const QString &author);
    // One user's right on a folder as the rights list answers it; an empty mask removes the entry.
    void setRights(const QString &directory, const QString &userName, const QString &mask);
    QMap<QString, QString> rights(const QString &directory) const;

    // The protocol methods received so far, in order.
    QStringList methodLog() const;

    // Sees each well-formed protocol request before the disk does (unlocked, on the server's
    // thread); an answer body returned here is sent instead of acting. For peers that police who
    // may do what (shared-space rights): the request tells who asks.
    using Guard = std::function<std::optional<QByteArray>(const QString &method, const QJsonObject &data,
                                                          const RecordedRequest &request)>;
    void setGuard(Guard guard);
    // Whether the asker of a request may see a NAS path among search and picture-listing hits, or
    // (row true) as a row of a folder listing (unlocked, on the server's thread); what it may not see
    // is left out. None shows everything.
    using Visibility = std::function<bool(const RecordedRequest &request, const QString &nasPath, bool row)>;
    void setVisibility(Visibility visibility);
    // The local folder where the asker of a request has its own space: every path outside the
    // shared space ("/homeshare", in this disk's folder for all) lies there (unlocked, on the server's
    // thread). None, or no hook, is this disk's folder itself.
    using SpaceOf = std::function<std::optional<QString>(const RecordedRequest &request)>;
    void setSpaceOf(SpaceOf spaceOf);

    // Answers one relayed request (the route handler; public for direct use).
    FakeResponse handleNas(const RecordedRequest &request);
    FakeResponse handleVolume(const RecordedRequest &request);

    // Text of the answer envelope around a NAS answer.
    static QByteArray envelope(const QString &errorCode, const QString &errorMsg, const QJsonValue &data);

private:
    struct Answer
    {
        QString code = kOk;
        QString msg = QStringLiteral("success");
        QJsonValue data;
    };

    std::optional<Fault> takeFault(const QString &method);
    // visible: whether the asker may see a NAS path as a hit (row false) or a listing row (true).
    using Visible = std::function<bool(const QString &nasPath, bool row)>;
    // space: the asker's own space (empty: this disk's folder).
    Answer dispatch(const QString &method, const QJsonObject &data, const Visible &visible, const QString &space);
    QJsonArray listing(const QString &dir, bool &ok, qint64 offset, qint64 limit, const Visible &visible,
                       const QString &space) const;
    QJsonObject rowFor(const QString &nasFolder, const QString &name, const QString &localFile) const;
    bool isValidName(const QString &name) const;

    QString m_root;
    mutable std::mutex m_mutex;
    QList<QPair<QString, Fault>> m_faults;
    Volume m_volume;
    QStringList m_methods;
    Guard m_guard;
    Visibility m_visibility;
    SpaceOf m_spaceOf;
    QMap<QString, QMap<QString, QString>> m_rights;  // folder -> user -> mask
    QStringList m_lockedRights;
    QString m_ownerId = QStringLiteral("10001");
    QString m_ownerName = QStringLiteral("13800000000");
    QString m_author = QStringLiteral("owner");
    // Its handlers on the servers it was installed on; closed first thing in the destructor, so
    // none runs while this object's state goes.
    HandlerLifeline m_lifeline;
};

}  // namespace testsupport
