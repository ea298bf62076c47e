#pragma once

#include <platform/app_paths.h>

#include <QByteArray>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QVariant>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Log lines of failed decodes go to a throwaway folder, not the user's documents.
inline void useScratchDocuments()
{
    static QTemporaryDir *scratch = new QTemporaryDir();
    platform::AppPaths::setRoot(scratch->path());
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
