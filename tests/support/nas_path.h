#pragma once

#include <QString>

#include <optional>

namespace testsupport {

// A NAS path as the NAS reads it, before anything else looks at it: absolute from the NAS root,
// "\" read as "/", empty, "." and repeated segments dropped and ".." stepping back. None for a path
// that would climb above the root or holds a NUL. Every stand-in endpoint resolves a path with it
// first, so each spelling of a folder meets the same rights and the same file.
std::optional<QString> resolveNasPath(const QString &path);

// The local file of a NAS path under the folder standing in for the NAS disk; none when the path
// does not resolve, or when the links on its way, followed to their end, lead out of the folder,
// loop, or are more than the kernel follows (40).
std::optional<QString> localNasPath(const QString &rootFolder, const QString &nasPath);

// The NAS path a resolved path names once every link on its way is followed to its end, as the
// NAS's own file system would open it (a link whose target is missing leads to that target, through
// the links of the target's folder); none when a link leads out of the folder standing in for the
// NAS disk, or the links loop or are too many, as for localNasPath.
std::optional<QString> linkedNasPath(const QString &rootFolder, const QString &resolvedPath);

// The shared family space: one for every account of a NAS, in the NAS folder itself.
inline const QString kSharedSpaceRoot = QStringLiteral("/homeshare");
// Whether a resolved NAS path is the shared space or lies in it.
bool inSharedSpace(const QString &resolvedPath);

// The local file of a NAS path for an account whose own space starts at the local folder `space`
// (empty: the NAS folder itself, the main account's): the shared space lies in the NAS folder for
// every account, any other path in the account's own space. None as for localNasPath.
std::optional<QString> localSpacePath(const QString &nasFolder, const QString &space, const QString &nasPath);

// A token nobody can guess or compute: 128 random bits from the system's generator, in hex.
QString unguessableToken(const QString &prefix);

}  // namespace testsupport
