#pragma once

#include <platform/platform_file.h>

#include <QCoroTask>

#include <optional>

// Picked-file records for files the host hands over by path (a file URI on Android).
class PlatformFileEx
{
public:
    // The record of the file, or nothing when it cannot be read.
    static QCoro::Task<std::optional<platform::PlatformFile>> fromFileURI(QString text);
    // The part of the path after its last "/", or the whole path without one.
    static QString getFileName(const QString &path);
};
