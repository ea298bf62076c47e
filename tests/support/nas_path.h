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
// does not resolve or a link inside the folder leads out of it.
std::optional<QString> localNasPath(const QString &rootFolder, const QString &nasPath);

// A token nobody can guess or compute: 128 random bits from the system's generator, in hex.
QString unguessableToken(const QString &prefix);

}  // namespace testsupport
