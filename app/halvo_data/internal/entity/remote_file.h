#pragma once

#include "halvo_data/entity/remote_file_system.h"

#include <QVariantMap>

// One recording of a day folder, as listed and as sent back in a copy job.
class RemoteFile : public RemoteFileSystem
{
public:
    static std::shared_ptr<RemoteFile> fromJson(const QVariantMap &json);

    RemoteType type() const override { return RemoteType::file; }
    std::optional<QString> displayName() const override { return name; }

    // The folder it was listed in becomes its date; the full path is set once.
    void setPath(const std::optional<QString> &deviceCode, const QString &folderName);
    QString toString() const;

    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> iconUrl;
    std::optional<QString> lastOpTime;
    std::optional<QString> people;
    // The package name of the folder it was listed in.
    std::optional<QString> fileDate;
    // Camera serial, folder and name joined by "/".
    std::optional<QString> intactPath;
};
