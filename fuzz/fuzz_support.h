#pragma once

#include <platform/app_paths.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QVariant>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The documents folder is a throwaway one, gone at exit. Log lines of failed decodes are worked out
// and masked as always, then dropped: a file stands where the log's folder would be, so a long run
// does not fill the disk with them (the log says so once on stderr).
inline void useScratchDocuments()
{
    static QTemporaryDir scratch;
    platform::AppPaths::setRoot(scratch.path());
    QDir().mkpath(platform::AppPaths::documentsPath());
    QFile logFolder(platform::AppPaths::documentsPath() + QStringLiteral("/NasLog"));
    logFolder.open(QIODevice::WriteOnly);
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input as the decoded JSON value the HTTP layer hands over; invalid when it is not JSON.
inline QVariant decoded(const QByteArray &input)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(input, &error);
    return error.error == QJsonParseError::NoError ? doc.toVariant() : QVariant();
}

}  // namespace fuzz
