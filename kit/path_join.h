#pragma once

#include <QString>

namespace kit {

// Joins a folder and a name with exactly one "/" between them, whatever either brings: the root
// "/" and "a" give "/a", never "//a". The one join for NAS paths and server addresses alike, so a
// path built by the module and the same path built by a peer name the same thing.
inline QString joinPath(const QString &folder, const QString &name)
{
    qsizetype end = folder.size();
    while (end > 0 && folder.at(end - 1) == QLatin1Char('/')) --end;
    qsizetype start = 0;
    while (start < name.size() && name.at(start) == QLatin1Char('/')) ++start;
    return folder.left(end) + QLatin1Char('/') + name.mid(start);
}

}  // namespace kit
