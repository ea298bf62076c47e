/*
 * Builds, compares and serialises the record that decides whether cached segments of a source may
 * still be used. make() strips the token from the address, so two records of one source agree in
 * `url` even after the token was renewed. isEqual() then weighs the length and the validators of
 * the kind, while toJson() and fromJson() carry the record through a JSON object. A key or kind
 * name changed in one of those two has to change in the other.
 */
#include "QZVideoTransformer/qzvt_resource_info.h"

namespace {

// fromJson() matches these exact words, so entries already stored depend on them.
QString kindName(QZVTSourceKind kind)
{
    switch (kind) {
        case QZVTSourceKind::SMB:
            return QStringLiteral("smb");
        case QZVTSourceKind::NAS:
            return QStringLiteral("nas");
        case QZVTSourceKind::HTTP:
            break;
    }
    return QStringLiteral("http");
}

}  // namespace

QZVTResourceInfo QZVTResourceInfo::make(QZVTSourceKind kind, const QString &url, const QString &resourceId)
{
    QZVTResourceInfo info;
    info.kind = kind;
    info.url = QZVTURLUtils::urlWithoutToken(url);
    info.resourceId = resourceId;
    return info;
}

QString QZVTResourceInfo::description() const
{
    // One call: a chained arg() would read the "%2" of an escaped "/" in the address as its own.
    return QStringLiteral("url:%1\n fileName:%2\n fileLength:%3\n").arg(url, fileName, QString::number(fileLength));
}

bool QZVTResourceInfo::isEqual(const QZVTResourceInfo &other) const
{
    if (kind != other.kind || url != other.url)
        return false;
    // The stored length counts only when it is known: a stored 0 accepts any fresh length, while
    // 5000 against 6000 is a change.
    if (fileLength >= 1 && fileLength != other.fileLength)
        return false;
    switch (kind) {
        case QZVTSourceKind::HTTP: {
            // Any validator both sides have must agree (an ETag that changed within the same
            // Last-Modified second is a change), and at least one must be there to agree on.
            const bool bothTags = !eTag.isEmpty() && !other.eTag.isEmpty();
            // With a tag on one side only, the dates decide: a stored tag and date still match a
            // fresh record that has just the same date.
            const bool bothDates = !lastModificationDate.isEmpty() && !other.lastModificationDate.isEmpty();
            if ((bothTags && eTag != other.eTag) || (bothDates && lastModificationDate != other.lastModificationDate))
                return false;
            // Without a validator present on both sides the records never match, and the source
            // counts as changed.
            return bothTags || bothDates;
        }
        case QZVTSourceKind::NAS:
            return fileMD5 == other.fileMD5;
        // An unknown time is a mismatch, even when it is unknown on both sides.
        case QZVTSourceKind::SMB:
            return modificationDate.isValid() && other.modificationDate.isValid() &&
                   modificationDate == other.modificationDate;
    }
    return false;
}

QJsonObject QZVTResourceInfo::toJson() const
{
    QJsonObject o{
        {QStringLiteral("kind"), kindName(kind)},
        {QStringLiteral("resourceId"), resourceId},
        {QStringLiteral("url"), url},
        {QStringLiteral("fileName"), fileName},
        {QStringLiteral("supportHttpRangeRequest"), supportHttpRangeRequest},
        // Text keeps all 64 bits, which a JSON double would not.
        {QStringLiteral("fileLength"), QString::number(fileLength)},
        {QStringLiteral("contentType"), contentType},
    };
    // Only the validators of the record's own kind are written; fromJson() reads the absent keys
    // back as empty.
    switch (kind) {
        case QZVTSourceKind::HTTP:
            o.insert(QStringLiteral("eTag"), eTag);
            o.insert(QStringLiteral("lastModificationDate"), lastModificationDate);
            break;
        case QZVTSourceKind::NAS:
            o.insert(QStringLiteral("fileMD5"), fileMD5);
            break;
        case QZVTSourceKind::SMB:
            o.insert(QStringLiteral("modificationDate"),
                     modificationDate.isValid() ? QString::number(modificationDate.toMSecsSinceEpoch()) : QString());
            break;
    }
    return o;
}

std::optional<QZVTResourceInfo> QZVTResourceInfo::fromJson(const QJsonObject &o)
{
    QZVTResourceInfo info;
    const QString kind = o.value(QStringLiteral("kind")).toString();
    // An unknown word is refused instead of falling back to HTTP, because the kind selects which
    // validators isEqual() looks at.
    if (kind == QLatin1String("smb"))
        info.kind = QZVTSourceKind::SMB;
    else if (kind == QLatin1String("nas"))
        info.kind = QZVTSourceKind::NAS;
    else if (kind == QLatin1String("http"))
        info.kind = QZVTSourceKind::HTTP;
    else
        return std::nullopt;
    info.resourceId = o.value(QStringLiteral("resourceId")).toString();
    info.url = o.value(QStringLiteral("url")).toString();
    info.fileName = o.value(QStringLiteral("fileName")).toString();
    info.supportHttpRangeRequest = o.value(QStringLiteral("supportHttpRangeRequest")).toBool();
    bool ok = false;
    // Only the text form is accepted: toString() gives an empty string for a JSON number, which
    // leaves `ok` false.
    info.fileLength = o.value(QStringLiteral("fileLength")).toString().toLongLong(&ok);
    if (!ok || info.fileLength <= 0 || info.resourceId.isEmpty())
        return std::nullopt;
    info.contentType = o.value(QStringLiteral("contentType")).toString();
    info.eTag = o.value(QStringLiteral("eTag")).toString();
    info.lastModificationDate = o.value(QStringLiteral("lastModificationDate")).toString();
    info.fileMD5 = o.value(QStringLiteral("fileMD5")).toString();
    // Empty or absent text leaves the date invalid, the same state toJson() wrote it from.
    const QString msecs = o.value(QStringLiteral("modificationDate")).toString();
    if (!msecs.isEmpty())
        info.modificationDate = QDateTime::fromMSecsSinceEpoch(msecs.toLongLong(), Qt::UTC);
    return info;
}
