#pragma once

#include <QString>

/**
 * The local names of a download. On iOS the row's key goes between the base and the extension,
 * so two downloads with the same display name never share a file; on Android the display name is
 * used as it is.
 *
 * Every name stays within kMaxNameBytes of UTF-8, the longest name the file systems take: when the
 * name while downloading would be longer, the base is cut at a character boundary, keeping the
 * key and the extension, and the finished name uses the same cut base.
 */
class DownloadNameUtil
{
public:
    static constexpr const char *kDownloadingSuffix = ".nas.downloading";
    static constexpr int kMaxNameBytes = 255;

    // While the download runs: "IMG_0001_K.JPG.nas.downloading".
    static QString localDownloadingFileName(const QString &displayName, const QString &key);
    // Once done: "IMG_0001_K.JPG".
    static QString localDownloadedFileName(const QString &displayName, const QString &key);
    // True when the display name had to be cut to keep the local names within the limit.
    static bool isShortened(const QString &displayName, const QString &key);
};
