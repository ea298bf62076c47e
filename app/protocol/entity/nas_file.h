#pragma once

#include "protocol/ext/ordered_json.h"
#include <core/file_types/file_types.h>

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QVariantMap>
#include <QString>

#include <memory>
#include <optional>

class LoginState;

// One raw row of a folder listing, as the NAS sends it.
struct RawDir
{
    std::optional<QString> path;  // folder that holds the entry
    std::optional<QString> filename;
    std::optional<QString> type;  // "REG" for a regular file
    std::optional<qint64> size;
    std::optional<qint64> offset;
    std::optional<qint64> atime;
    std::optional<qint64> mtime;

    // None when "path", "filename" or "type" is present but not text.
    static std::optional<RawDir> fromJson(const QVariantMap &json, QString *error = nullptr);
    static std::optional<RawDir> fromJson(const QJsonObject &json, QString *error = nullptr);
};

/**
 * One file or folder of the household NAS, or a phone item waiting to go there (`localPath`).
 * A value: every field may be absent. Equality and the listing order look only at the NAS
 * listing fields; the order is total so that sorting is deterministic.
 */
class NasFile
{
    // The key of the name it was made for (see nameKey()), held first, beside the name, so that
    // comparing by name reads the entry's first bytes. Holding that string makes any change to
    // the name a new string (it detaches), so a key never outlives its name.
    mutable QString m_keyedName;
    mutable QByteArray m_nameKey;

public:
    std::optional<QString> name;
    std::optional<bool> isFile;
    std::optional<qint64> atime;  // seconds or milliseconds since the epoch
    std::optional<qint64> mtime;
    std::optional<qint64> size;
    std::optional<QString> path;   // folder that holds the entry ("/" for the root)
    std::optional<qint64> offset;  // position in the NAS listing, for paging
    std::optional<QString> assetPath;
    std::optional<QString> localPath;
    std::optional<qint64> index;  // position in the shown listing; set by the view model

    virtual ~NasFile() = default;

    static NasFile fromRaw(RawDir raw);
    JsonMembers toJson() const;

    std::optional<QString> intactPath() const;
    std::optional<QString> suffix() const;
    std::optional<FileType> fileType() const;
    bool isVideoType() const;
    bool isAudioType() const;
    bool isDocType() const;
    bool isGif() const;
    bool isLocal() const;
    bool isUnderRoot() const;
    bool isSmartAlbumRootDIR() const;
    bool isPublicSpaceRootDIR() const;
    std::optional<QString> parentDirName() const;
    QString formatTime() const;
    std::optional<QString> formatSize() const;

    QString toUniqueKey() const;
    QString toString() const;

    // Newer mtime first, then lower index; see the source for the tie-breaks that make it total.
    int compareTo(const NasFile &other) const;
    // The name order of SortUtil::sortByName against another entry (no name reads as ""), read
    // from each name's key: made once and kept while the name stays the same string. Like any
    // first use of a cache, not for one entry compared from two threads at once.
    int compareByName(const NasFile &other) const;
    // Starts loading what compareByName reads of this entry beyond the entry itself (its name's
    // key, made if need be), so that a search probing many scattered entries waits for them at once.
    void prefetchNameKey() const;
    // The name's SortUtil::nameKey, made when first asked for and kept while the name is the same
    // (no name reads as ""). Not for one entry read from two threads at once.
    const QByteArray &nameKey() const;
    bool operator==(const NasFile &other) const;

    // The operation token and the addresses the file can be fetched under, for the user whose
    // login state is given (the one the asking object was made for). They never fail toward the
    // caller: the HTTP address is "" and the others none when they cannot be built, also for no
    // state or one that has ended. An address with SMB credentials stays inside the module: only
    // the video proxy's local address of it is ever answered.
    QCoro::Task<std::optional<QString>> uploadToken(QPointer<LoginState> login) const;
    std::optional<QString> smbURL(const LoginState *login) const;
    QCoro::Task<std::optional<QString>> getSMBDownloadURL(QPointer<LoginState> login) const;
    QCoro::Task<QString> getHttpDownloadURL(QPointer<LoginState> login) const;
    // Videos over SMB while it is connected, everything else over the transfer server.
    QCoro::Task<std::optional<QString>> getDownloadURL(QPointer<LoginState> login) const;
    QCoro::Task<std::optional<QString>> downloadURL(QPointer<LoginState> login) const
    {
        return getDownloadURL(std::move(login));
    }

private:
    // Copies of one entry share it; a coroutine holds it, not the entry, across its waits. Each
    // value is answered only to the user it was built for.
    struct AddressCache
    {
        std::optional<QString> smbUrl;
        QPointer<const LoginState> smbLogin;
        std::optional<QString> uploadToken;  // the last non-empty token answered
        QPointer<const LoginState> tokenLogin;
    };
    std::shared_ptr<AddressCache> m_cache = std::make_shared<AddressCache>();
};

// One page of a folder listing: its entries, and what paging needs of every row the NAS answered,
// the rows that are no entry ("." and "..", unfinished uploads) included.
struct NasListingPage
{
    QList<NasFile> entries;
    qsizetype rows = 0;
    std::optional<qint64> highestOffset;  // a row without one counts as 0; none without rows

    // Counts the row and, unless it is left out, makes it the next entry in place.
    void add(RawDir &&row);
};

// A NAS entry shown under another name (the shared space's root).
class NamedNasFile : public NasFile
{
public:
    std::optional<QString> displayName;

    // Copies the name and the six listing fields of the file; not the phone fields or index.
    static NamedNasFile copy(const NasFile &file, std::optional<QString> displayName = std::nullopt);
};

// A file with its resolved playback or fetch address.
struct NasFileItem
{
    NasFile file;
    std::optional<QString> url;

    bool isEmpty() const;
    QString toString() const;
};

// Pages receive entries as route arguments.
Q_DECLARE_METATYPE(NasFile)
