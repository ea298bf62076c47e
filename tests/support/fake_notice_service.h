#pragma once

#include "tests/support/fake_operator.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

namespace testsupport {

/**
 * The control server's home requests on a FakeOperator, as a strict peer: the paged system notices
 * (POST "/nas/system/notice" with exactly {"pageNum" >= 1, "pageSize" 1..100}, integers), the
 * family accounts of equal right and the album sign-in address (GETs without parameters). Each
 * answers only the signed-in user (the access token of the operator, else 1010) and refuses a
 * malformed request with 400 and the reason. Notices are kept as JSON objects the test edits, so a
 * wrongly typed member can be served; notice covers are drawn pictures served from
 * "/fake/notice/cover/<name>.png". Thread-safe.
 */
class FakeNoticeService
{
public:
    static inline const QString kNoticePath = QStringLiteral("/nas/system/notice");
    static inline const QString kFamilyPath = QStringLiteral("/nas/account/getFamilyAccountEqualRight");
    static inline const QString kAlbumLoginPath = QStringLiteral("/nas/nubrel/getUnifyAccountLoginUrlOfAlbum");
    static inline const QString kCoverPrefix = QStringLiteral("/fake/notice/cover/");

    explicit FakeNoticeService(FakeOperator &op);
    ~FakeNoticeService();

    void setNotices(QList<QJsonObject> notices);
    QList<QJsonObject> notices() const;
    // n notices "通知 1" .. "通知 n", newest first, the odd ones without a message.
    void putNumberedNotices(int n);
    void setFamilyAccounts(QJsonArray accounts);
    void setAlbumLoginUrl(QString url);
    // The address of a drawn cover ("blue", "green", "orange"), or of one the server lacks.
    QString coverUrl(const QString &name) const;

    // What the demo shows: notices (one with a web link, one long, one without cover), two
    // family account that uses the storage now.
    void seedDemo();
    // The operator's picture for the area (its configuration's "avatar"): what a notice without
    // a cover of its own shows.
    QString areaAvatarUrl() const { return coverUrl(QStringLiteral("avatar")); }

private:
    FakeResponse notice(const RecordedRequest &r);
    FakeResponse family(const RecordedRequest &r);
    FakeResponse albumLogin(const RecordedRequest &r);
    FakeResponse cover(const RecordedRequest &r);
    // The refusal of a request that is not the signed-in user's; none when it is.
    std::optional<FakeResponse> refuseStranger(const RecordedRequest &r) const;

    FakeOperator &m_op;
    QString m_base;
    mutable QMutex m_mutex;  // guards everything below
    QList<QJsonObject> m_notices;
    QJsonArray m_family;
    QString m_albumLoginUrl;
    QHash<QString, QByteArray> m_covers;
    // Its handlers on the operator's servers; closed first thing in the destructor, so none runs
    // while this object's state goes.
    HandlerLifeline m_lifeline;
};

}  // namespace testsupport
