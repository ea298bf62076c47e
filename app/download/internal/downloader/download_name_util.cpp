#include "download/internal/downloader/download_name_util.h"

#include <platform/platform_os.h>

namespace {

// The extension runs from the last dot to the end; none when there is no dot or the only dot
// opens the name.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

qsizetype utf8Size(const QString &text)
{
    return text.toUtf8().size();
}

// The longest prefix of `text` within `budget` UTF-8 bytes, never splitting a surrogate pair.
QString cutToBytes(const QString &text, qsizetype budget)
{
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const qsizetype step = pair ? 2 : 1;
        const qsizetype bytes = utf8Size(text.mid(end, step));
        if (used + bytes > budget)
            break;
        used += bytes;
        end += step;
    }
    return text.left(end);
}

struct NameParts
{
    QString base;
    QString tail;  // what follows the base in the finished name: "_key.ext", or "" on Android
    bool shortened = false;
};

// The parts of the finished name, the base cut so that the name while downloading (the longer
// one) fits the limit. An extension too long to keep counts as part of the base.
NameParts nameParts(const QString &displayName, const QString &key)
{
    NameParts parts;
    const qsizetype suffixBytes = qsizetype(qstrlen(DownloadNameUtil::kDownloadingSuffix));
    const qsizetype limit = DownloadNameUtil::kMaxNameBytes;
    QString extension = extensionOf(displayName);
    const QString keyPart = platform::Platform::isAndroid() ? QString() : QLatin1Char('_') + key;
    // At least one character of the base must remain, so the name never starts with the key.
    if (utf8Size(keyPart + extension) + suffixBytes + 4 > limit)
        extension.clear();
    parts.base = displayName.left(displayName.size() - extension.size());
    parts.tail = keyPart + extension;
    const qsizetype budget = limit - suffixBytes - utf8Size(parts.tail);
    if (utf8Size(parts.base) > budget) {
        parts.base = cutToBytes(parts.base, budget);
        parts.shortened = true;
    }
    return parts;
}

}  // namespace

QString DownloadNameUtil::localDownloadingFileName(const QString &displayName, const QString &key)
{
    return localDownloadedFileName(displayName, key) + QLatin1String(kDownloadingSuffix);
}

QString DownloadNameUtil::localDownloadedFileName(const QString &displayName, const QString &key)
{
    const NameParts parts = nameParts(displayName, key);
    return parts.base + parts.tail;
}

bool DownloadNameUtil::isShortened(const QString &displayName, const QString &key)
{
    return nameParts(displayName, key).shortened;
}
