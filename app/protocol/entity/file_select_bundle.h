#pragma once

#include <platform/platform_file.h>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

// What the folder picker is opened for.
enum class FileSelectAction { upload, movement, backup, imageSelect, aiShade };

// "FileSelectAction." followed by the value's name.
QString toText(FileSelectAction action);

// How many NAS images may be picked: above 0 a limit, 0 none at all, below 0 no limit.
struct ImageSelectOpts
{
    int maxLimit = -1;
};

/**
 * The folder picker's argument. data by action: upload QList<platform::PlatformFile> (the local
 * files to upload), movement QList<NasFile> (the entries being moved), backup QString (the name of
 * the current backup folder, or ""), imageSelect ImageSelectOpts, aiShade the colouring page's controller (its pickerData()).
 */
struct FileSelectBundle
{
    FileSelectAction action = FileSelectAction::upload;
    QVariant data;
    QString directory = QStringLiteral("/");
    // The kind of local pick behind an upload; carried for the caller, not read by the picker.
    QVariant pickType;
    // Who started an upload (the page whose menu opened the picker); see UploadFileInfo::starter.
    QString starter;
};

Q_DECLARE_METATYPE(FileSelectBundle)
Q_DECLARE_METATYPE(ImageSelectOpts)
