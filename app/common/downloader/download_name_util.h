#pragma once

#include <QString>

/**
 * The local names of a download. On iOS the row's key goes between the base and the extension,
 * so two downloads with the same display name never share a file; on Android the display name is
 * used as it is.
 */
class DownloadNameUtil
{
public:
    static constexpr const char *kDownloadingSuffix = ".nas.downloading";

    // While the download runs: "IMG_0001_K.JPG.nas.downloading".
    static QString localDownloadingFileName(const QString &displayName, const QString &key);
    // Once done: "IMG_0001_K.JPG".
    static QString localDownloadedFileName(const QString &displayName, const QString &key);
};
