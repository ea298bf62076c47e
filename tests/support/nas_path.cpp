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

std::optional<QString> linkedNasPath(const QString &rootFolder, const QString &resolvedPath)
{
    const QString root = QFileInfo(rootFolder).canonicalFilePath();
    if (root.isEmpty())
        return resolvedPath;
    const auto inside = [&root](const QString &path) {
        return path == root || path.startsWith(root + QLatin1Char('/'));
    };
    const QStringList segments = resolvedPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString local = root;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QFileInfo entry(local + QLatin1Char('/') + segments[i]);
        if (entry.exists()) {
            // Follows every link up to here.
            local = entry.canonicalFilePath();
        } else if (entry.isSymLink()) {
            // A dangling link: where it points, through the links of the target's folder.
            const QFileInfo target(QDir::cleanPath(entry.symLinkTarget()));
            const QString folder = QFileInfo(target.absolutePath()).canonicalFilePath();
            if (folder.isEmpty())
                return std::nullopt;
            local = folder + QLatin1Char('/') + target.fileName();
        } else {
            local = entry.absoluteFilePath();
            for (qsizetype rest = i + 1; rest < segments.size(); ++rest) local += QLatin1Char('/') + segments[rest];
            break;
        }
        if (!inside(local))
            return std::nullopt;
    }
    if (!inside(local))
        return std::nullopt;
    return resolveNasPath(local.mid(root.size()));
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
