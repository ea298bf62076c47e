#pragma once

#include <platform/platform_file.h>

#include <QList>
#include <QMetaType>
#include <QString>

// What the file picker is opened for.
enum class FileSelectAction { upload };

// The file picker's argument: what to do, with which picked files, into which NAS folder.
struct FileSelectBundle
{
    FileSelectAction action = FileSelectAction::upload;
    QList<platform::PlatformFile> files;
    QString targetDir;
};

Q_DECLARE_METATYPE(FileSelectBundle)
