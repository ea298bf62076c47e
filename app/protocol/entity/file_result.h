#pragma once

#include "protocol/entity/nas_file.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <vector>

// "/" stays; otherwise one trailing "/" is removed.
std::optional<QString> toSimplePath(const std::optional<QString> &path);

/**
 * One hit of a name search or of the photo listing. Text fields as the NAS sends them; the start
 * of the hit's day is computed once and kept.
 */
class FileResult
{
public:
    std::optional<QString> filepath;  // folder holding the file, often with a trailing "/"
    std::optional<QString> filename;
    std::optional<QString> filesize;  // bytes, decimal text
    std::optional<QString> filetime;  // seconds, maybe with a fraction
    std::optional<QString> timeaxis;  // seconds or milliseconds, maybe with a fraction
    // Not sent by the NAS (its answer carries no kind): set when the NAS said the hit is a folder.
    // Left out of ==, which compares what the NAS sent.
    bool isFolder = false;

    // A value that is not a map gives a hit with every field absent.
    static FileResult fromJson(const QVariant &json);
    // The same, read from the parsed object in place (members that are not text stay absent).
    static FileResult fromJson(const QJsonObject &json);

    // Local midnight (ms since the epoch) of the day of `timeaxis`; cached on first success.
    std::optional<qint64> beginOfDay() const;
    // `timeaxis` in ms since the epoch; none when it is no number.
    std::optional<qint64> timeaxisMillis() const;
    static std::optional<QString> captureTimeValueMaybe(const std::optional<QString> &text);
    bool isEquals(const NasFile &file) const;
    NasFile toNasFile() const;
    std::optional<QString> intactFilePath() const;
    // Newest first; see the source for how hits without a usable time are placed.
    int compareTo(const FileResult &other) const;
    // Newest first, as the search lists its hits: hits with a capture time by it, the others by
    // their file time, and a hit of each kind against the other by their file times. That pairwise
    // rule alone can go round in a circle, so the two kinds are each sorted and then merged by file
    // time: the result is one order, and it is the pairwise rule's own wherever that rule is one.
    // Hits with no readable time follow, then ties fall to the names and folders.
    static void sortNewestFirst(QList<FileResult> &hits);
    // The time compareTo orders by, in ms: `timeaxis`, else `filetime`; none when neither is a number.
    std::optional<qint64> orderTime() const;
    // compareTo with both order times already read.
    int compareTo(const FileResult &other, std::optional<qint64> time, std::optional<qint64> otherTime) const;
    // Stable sort in compareTo's order (the photo pages' order) that reads each entry's time once; `of` gives an
    // entry's hit.
    template <typename T, typename Of>
    static void sortInCompareOrder(QList<T> &entries, Of of);
    bool operator==(const FileResult &other) const;
    QString toString() const;

private:
    mutable std::optional<qint64> m_beginOfDay;
};

template <typename T, typename Of>
void FileResult::sortInCompareOrder(QList<T> &entries, Of of)
{
    struct Keyed
    {
        std::optional<qint64> time;
        qsizetype index;
    };
    std::vector<Keyed> keys;
    keys.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) keys.push_back({of(entries.at(i)).orderTime(), i});
    const QList<T> &read = entries;
    const auto before = [&read, &of](const Keyed &a, const Keyed &b) {
        return of(read.at(a.index)).compareTo(of(read.at(b.index)), a.time, b.time) < 0;
    };
    // Entries mostly come in order already; then nothing moves.
    if (std::is_sorted(keys.begin(), keys.end(), before))
        return;
    std::stable_sort(keys.begin(), keys.end(), before);
    QList<T> sorted;
    sorted.reserve(entries.size());
    for (const Keyed &k : keys) sorted.append(std::move(entries[k.index]));
    entries = std::move(sorted);
}

// One account's right on a folder.
struct FileAuthInfo
{
    std::optional<QString> userName;
    std::optional<QString> mask;  // "none", "read" or "full"
};

// The rights on one folder.
struct FileAuth
{
    std::optional<QString> accountId;
    std::optional<QString> userName;
    std::optional<QString> author;
    QList<FileAuthInfo> list;

    // None (with the fault in `error`) when a member has the wrong type.
    static std::optional<FileAuth> fromJson(const QVariantMap &json, QString *error = nullptr);
    QString toString() const;
};

// The NAS's size and digest of one file.
struct FileSizeMD5Data
{
    std::optional<qint64> size;
    std::optional<QString> md5;

    static std::optional<FileSizeMD5Data> fromJson(const QVariantMap &json, QString *error = nullptr);
    QString toString() const;
    // Whether the NAS's file holds the local file's bytes: the same MD5, and the same size where the
    // answer gives one. An empty or missing digest on either side never counts as the same file.
    bool isSameFile(qint64 localSize, const QString &localMd5) const;
};
