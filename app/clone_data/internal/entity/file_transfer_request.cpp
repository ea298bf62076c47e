/*
 * Builds the JSON entry for one file of a copy job. compose() gathers the file's name, folder and
 * size with the target folder's path and id, using addSuffix() and parseInt() to bring paths and
 * id into the form the request needs, and toJson() then writes the members in a fixed order.
 */
#include "clone_data/internal/entity/file_transfer_request.h"

#include <protocol/entity/nas_file.h>
#include <protocol/file_list_const/file_list_const.h>

#include <QJsonValue>

#include <cctype>

FileTransferRequest FileTransferRequest::compose(const NasFile &file, const MvDiskDirectory::Ptr &target,
                                                 const MvDiskDirectoryDict &dict)
{
    FileTransferRequest r;
    r.fileName = file.name.value_or(QString());
    r.zrDirectory = addSuffix(file.path.value_or(QString()));
    // Without a target the directory becomes "/" and the folder id none. path() caches its result
    // in the target, so the dictionary should already hold the target's ancestors.
    r.mvDirectory = addSuffix(target ? target->path(dict) : QString());
    r.mvFolderId = parseInt(target ? target->id.value_or(QString()) : QString());
    r.fileSize = file.size;
    return r;
}

JsonMembers FileTransferRequest::toJson() const
{
    // A missing number becomes an explicit JSON null, so its key stays in the request.
    const auto number = [](const std::optional<qint64> &v) { return v ? QJsonValue(*v) : QJsonValue(); };
    return {{QStringLiteral("fileName"), fileName},
            {QStringLiteral("mvDirectory"), mvDirectory},
            {QStringLiteral("zrDirectory"), zrDirectory},
            {QStringLiteral("mvFolderId"), number(mvFolderId)},
            {QStringLiteral("fileSize"), number(fileSize)}};
}

QString FileTransferRequest::addSuffix(const QString &text)
{
    // The shared folder join: a path that already ends in "/" keeps its one slash.
    return getFileRemotePath(text, QString()).value_or(QStringLiteral("/"));
}

std::optional<qint64> FileTransferRequest::parseInt(const QString &text)
{
    QString digits = text;
    bool negative = false;
    // The sign comes off first so that a "0x" behind it is recognised: "+0x1F" gives 31 and "-12"
    // gives -12.
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.startsWith(QLatin1Char('-'));
        digits = digits.mid(1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x")) || digits.startsWith(QLatin1String("0X"))) {
        base = 16;
        digits = digits.mid(2);
    }
    // Only digits of the base: toLongLong alone would take spaces and a second sign.
    if (digits.isEmpty())
        return std::nullopt;
    // QChar::isDigit() also accepts digits of other scripts, hence the extra limit to ASCII in
    // base 10. "12a" is refused whole instead of being read as 12.
    for (const QChar c : digits) {
        const bool ok =
            base == 10 ? c.isDigit() && c.unicode() < 128 : std::isxdigit(c.toLatin1()) && c.unicode() < 128;
        if (!ok)
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, base);
    // Digits too large for 64 bits, such as 9223372036854775808, give none rather than a clipped
    // value.
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}
