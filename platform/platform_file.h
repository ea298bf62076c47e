#pragma once

#include <QMetaType>
#include <QString>

namespace platform {

// A file the file picker hands over: where it is, its name and its size in bytes.
struct PlatformFile
{
    QString path;
    QString name;
    qint64 size = 0;

    bool operator==(const PlatformFile &) const = default;
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::PlatformFile)
