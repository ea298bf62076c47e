#pragma once

#include "QZVideoTransformer/qzvt_url_utils.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

/**
 * What the proxy knows of one source: its length, name and type, and the validators that tell
 * whether cached segments still belong to the same file (ETag or Last-Modified for HTTP, the MD5
 * for NAS, the modification time for SMB). `url` never carries a token: the index keeps it.
 */
struct QZVTResourceInfo
{
    QZVTSourceKind kind = QZVTSourceKind::HTTP;
    bool supportHttpRangeRequest = false;
    QString resourceId;
    QString url;
    QString fileName;
    qint64 fileLength = 0;
    QString contentType;
    // HTTP
    QString eTag;
    QString lastModificationDate;
    // NAS
    QString fileMD5;
    // SMB
    QDateTime modificationDate;

    // `url` is stored without its token parameters.
    static QZVTResourceInfo make(QZVTSourceKind kind, const QString &url, const QString &resourceId);

    QString description() const;
    // Whether `other`, freshly fetched, still describes what this (stored) one describes.
    bool isEqual(const QZVTResourceInfo &other) const;

    QJsonObject toJson() const;
    static std::optional<QZVTResourceInfo> fromJson(const QJsonObject &object);
};
