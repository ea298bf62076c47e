#pragma once

#include "tests/support/fake_http_server.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

class FakeAccountService;
class FakeNasDisk;
class FakeOperator;

/**
 * The shared space's rights on the fake NAS, enforced as the NAS does: each folder directly inside
 * "/homeshare" carries one right per sub-account ("full", "read" or "none"; "full" when none was
 * set), and everything below that folder follows it. Every path is first resolved against the NAS
 * root (resolveNasPath) and through the links on its way, then checked, so no spelling of a folder
 * and no link escapes its rights: a link that leads out of the shared space is refused to a
 * sub-account, one inside it meets the rights of the folder it leads to. Who asks is
 * the account the request's own token was issued to: its access token ("X-NAS-SDKTOKEN") on the
 * control server, its file-operation token on the transfer server; a token nobody issued has no
 * rights at all. The main account may do anything; a sub-account may list, search, see pictures and
 * read where its right is not "none", change contents (also upload through the transfer server)
 * only where it is "full", and never change the shared space's root itself (no folder made,
 * renamed, moved or deleted directly in "/homeshare"). Outside the shared space each sub-account has
 * a space of its own (its storage quota): every path there names its own folders and files (its own
 * "/智能相册", uploads and backups), kept in a folder of its own beside the NAS folder, and never the
 * main account's or another sub-account's; its root "/" also shows the way into the shared space.
 * The control server hands it no file-operation token for a path it may not read. A refused request
 * is answered kForbidden and leaves the disk as it was; searches and the picture listing leave out
 * what it may not read.
 *
 * It answers the rights list and update itself: the list is that of the item's top folder (a
 * sub-account sees only its own entry); only the main account may update, only a top folder, only
 * for its own sub-accounts, only with a known right; a folder a sub-account made answers
 * kLocked. Thread-safe: it runs on the server's threads.
 */
class FakeSharedSpaceRights
{
public:
    static inline const QString kForbidden = QStringLiteral("12053");
    static inline const QString kLocked = QStringLiteral("12051");
    static inline const QString kRoot = QStringLiteral("/homeshare");

    // Installs itself as the disk's guard and the operator's rights guard, until it is destroyed;
    // the objects must outlive it. spacesFolder holds the sub-accounts' own spaces, one folder each
    // (by default a temporary folder of this object's).
    FakeSharedSpaceRights(FakeOperator &op, FakeAccountService &accounts, FakeNasDisk &disk,
                          const QString &spacesFolder = {});
    ~FakeSharedSpaceRights();
    FakeSharedSpaceRights(const FakeSharedSpaceRights &) = delete;
    FakeSharedSpaceRights &operator=(const FakeSharedSpaceRights &) = delete;

    // folder: a top folder ("/homeshare/家庭照片"); mask "full", "read" or "none".
    void setRight(const QString &folder, const QString &mobile, const QString &mask);
    QString right(const QString &folder, const QString &mobile) const;
    // Marks a top folder as made by a sub-account: its rights cannot be set.
    void lockFolder(const QString &folder);
    // The demo's shared space: a sub-account of the demo account (kDemoSubMobile, kDemoSubPassword),
    // top folders with each right, files in them, a folder the sub-account made, and files in the
    // sub-account's own space. The files go in once, only into a space that is empty then; the
    // rights at every call. content makes a file's bytes from its name (none: filler bytes; empty
    // bytes: the file is left out), so a caller can put files of real content there.
    static constexpr const char *kDemoSubMobile = "13900000001";
    static constexpr const char *kDemoSubPassword = "Sub#Pass2024";
    void seedDemo(const std::function<QByteArray(const QString &name)> &content = {});

    // The local folder of a sub-account's own space (made when missing); none for an account that is
    // not a known sub-account.
    std::optional<QString> spaceOf(const QString &mobile) const;

    // "method path" of every refused request, in order.
    QStringList refusals() const;

    // The top folder a NAS path lies in, once resolved: the root itself, a top folder, or none
    // outside the space.
    static std::optional<QString> topFolderOf(const QString &nasPath);

private:
    // Who asks: the account of the request's access token; none for a token never issued.
    std::optional<QString> askerOf(const RecordedRequest &request) const;
    // Whether the asker may read the path, or (write) change the item there; an account the service
    // does not know has no rights.
    bool allows(const std::optional<QString> &asker, const QString &nasPath, bool write) const;
    // Whether the asker sees the path as a row of a folder listing.
    bool mayList(const std::optional<QString> &asker, const QString &nasPath) const;
    std::optional<QByteArray> guard(const QString &method, const QJsonObject &data, const RecordedRequest &request);
    std::optional<FakeResponse> transferGuard(const RecordedRequest &request);
    std::optional<FakeResponse> tokenGuard(const RecordedRequest &request);
    std::optional<QByteArray> rightsList(const QString &asker, bool sub, const QString &directory);
    std::optional<QByteArray> rightsUpdate(const QString &asker, bool sub, const QJsonObject &data);
    // A shared-space path as the NAS opens it, its links followed to their end: none when they
    // lead out of the shared space (into the main account's own files, say), loop or are too many.
    // Other paths lie in the asker's own space: returned as they are, none when its links lead out
    // of that space.
    std::optional<QString> behindLinks(const QString &asker, const QString &resolved) const;
    // Whether the space (its local folder) is to be seeded now: the first time it is asked, and
    // only when empty then.
    bool seedOnce(const QString &space, const QString &folder) const;
    bool mayRead(const QString &asker, const QString &nasPath) const;  // call with the mutex held
    bool mayWriteIn(const QString &asker, const QString &folder) const;
    // Whether the asker may make, change or remove the item: it is judged where its links lead.
    bool mayChange(const QString &asker, const QString &item) const;

    std::unique_ptr<QTemporaryDir> m_ownSpaces;  // only when no folder was given
    QString m_spaces;
    FakeOperator &m_op;
    FakeAccountService &m_accounts;
    FakeNasDisk &m_disk;
    mutable QMutex m_mutex;                           // guards everything below
    QMap<QString, QHash<QString, QString>> m_rights;  // top folder -> mobile -> mask
    QStringList m_locked;
    QStringList m_refusals;
    // Its guard on the disk; closed first thing in the destructor, so no guard call runs while this
    // object's state goes.
    HandlerLifeline m_lifeline;
};

}  // namespace testsupport
