#include "tests/support/nas_path.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <array>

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

std::optional<QString> localNasPath(const QString &rootFolder, const QString &nasPath)
{
    const std::optional<QString> resolved = resolveNasPath(nasPath);
    if (!resolved)
        return std::nullopt;
    const QString root = QDir(rootFolder).absolutePath();
    const QStringList segments = resolved->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A link inside the folder must not lead out of it either, also one whose target does not
    // exist yet: writing through it would create the target outside.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const auto inside = [&](const QString &path) {
        return path == canonicalRoot || path.startsWith(canonicalRoot + QLatin1Char('/'));
    };
    QString prefix = root;
    for (const QString &segment : segments) {
        prefix += QLatin1Char('/') + segment;
        const QFileInfo entry(prefix);
        if (entry.isSymLink()) {
            const QString target = entry.exists() ? entry.canonicalFilePath() : QDir::cleanPath(entry.symLinkTarget());
            if (!inside(target))
                return std::nullopt;
        } else if (!entry.exists()) {
            break;
        } else if (!inside(entry.canonicalFilePath())) {
            return std::nullopt;
        }
    }
    return segments.isEmpty() ? root : root + *resolved;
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
