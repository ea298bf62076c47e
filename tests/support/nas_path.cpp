#include "tests/support/nas_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <array>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

std::optional<QString> resolveNasPath(const QString &path)
{
    if (path.contains(QChar(u'\0')))
        return std::nullopt;
    QString slashes = path;
    slashes.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList kept;
    for (const QString &segment : slashes.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (kept.isEmpty())
                return std::nullopt;
            kept.removeLast();
            continue;
        }
        kept << segment;
    }
    return QLatin1Char('/') + kept.join(QLatin1Char('/'));
}

namespace {

// As many links as Linux follows on one path before it answers ELOOP.
constexpr int kMaxLinks = 40;

// The local path an absolute one names once every link on its way is followed to its end, as the
// kernel opens it: links within link targets too, relative ones from the folder they lie in. From
// the first missing entry on the rest is named as written, so a dangling link leads to where its
// target would be made. None for a loop, a path that needs more than kMaxLinks links, or a ".."
// below a missing entry or a file (the kernel fails there too).
std::optional<QString> followLinks(const QString &path)
{
    QStringList pending = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;  // empty: the machine's root
    int links = 0;
    bool missing = false;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (missing)
                return std::nullopt;
            // `current` holds no links, so its parent by name is its parent on disk.
            current.truncate(std::max<qsizetype>(0, current.lastIndexOf(QLatin1Char('/'))));
            continue;
        }
        const QString next = current + QLatin1Char('/') + name;
        current = next;
        if (missing)
            continue;
        const QByteArray local = QFile::encodeName(next);
        struct stat entry
        {
        };
        if (::lstat(local.constData(), &entry) != 0) {
            missing = true;
            continue;
        }
        if (S_ISLNK(entry.st_mode)) {
            if (++links > kMaxLinks)
                return std::nullopt;
            std::array<char, PATH_MAX> target{};
            const ssize_t size = ::readlink(local.constData(), target.data(), target.size());
            if (size <= 0 || size_t(size) >= target.size())
                return std::nullopt;
            const QString to = QFile::decodeName(QByteArray(target.data(), size));
            current.truncate(to.startsWith(QLatin1Char('/')) ? 0 : current.lastIndexOf(QLatin1Char('/')));
            pending = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
            continue;
        }
        // Nothing lies below a file.
        missing = !S_ISDIR(entry.st_mode) && !pending.isEmpty();
    }
    return current.isEmpty() ? QStringLiteral("/") : current;
}

bool within(const QString &path, const QString &folder)
{
    return folder == QLatin1String("/") || path == folder || path.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

std::optional<QString> localNasPath(const QString &rootFolder, const QString &nasPath)
{
    const std::optional<QString> resolved = resolveNasPath(nasPath);
    if (!resolved)
        return std::nullopt;
    const QString root = QDir(rootFolder).absolutePath();
    const QString local = *resolved == QLatin1String("/") ? root : root + *resolved;
    // Every link on the way must end inside the folder, also one whose target does not exist yet:
    // writing through it would create the target outside.
    const std::optional<QString> realRoot = followLinks(root);
    const std::optional<QString> real = followLinks(local);
    if (!realRoot || !real || !within(*real, *realRoot))
        return std::nullopt;
    return local;
}

std::optional<QString> linkedNasPath(const QString &rootFolder, const QString &resolvedPath)
{
    const QString root = QFileInfo(rootFolder).canonicalFilePath();
    if (root.isEmpty())
        return resolvedPath;
    const std::optional<QString> real = followLinks(root + resolvedPath);
    if (!real || !within(*real, root))
        return std::nullopt;
    return resolveNasPath(real->mid(root.size()));
}

bool inSharedSpace(const QString &resolvedPath)
{
    return resolvedPath == kSharedSpaceRoot || resolvedPath.startsWith(kSharedSpaceRoot + QLatin1Char('/'));
}

std::optional<QString> localSpacePath(const QString &nasFolder, const QString &space, const QString &nasPath)
{
    const std::optional<QString> resolved = resolveNasPath(nasPath);
    if (!resolved)
        return std::nullopt;
    return localNasPath(space.isEmpty() || inSharedSpace(*resolved) ? nasFolder : space, *resolved);
}

QString unguessableToken(const QString &prefix)
{
    std::array<quint32, 4> bits{};
    QRandomGenerator::system()->fillRange(bits.data(), bits.size());
    return prefix +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bits.data()), int(sizeof(bits))).toHex());
}

}  // namespace testsupport
