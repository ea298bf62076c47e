#pragma once

#include <protocol/entity/file_result.h>
#include <vmodel/select_item.h>

#include <QList>

#include <optional>

/**
 * One day of the picture timeline: the local midnight that keys it and the day's photos with
 * their selection, newest first once sortFiles() ran. Each photo points into a page the timeline
 * holds (shared, so the records are not copied one by one); the group is valid as long as its
 * timeline is not cleared.
 */
class PictureItem
{
public:
    explicit PictureItem(qint64 beginOfDay = 0) : beginOfDay(beginOfDay) {}

    qint64 beginOfDay;  // local midnight, ms since the epoch
    QList<SelectItem<const FileResult *>> files;

    void sortFiles();
    int selectCount() const;
    // The entry at index; none out of range.
    std::optional<SelectItem<const FileResult *>> at(int index) const;
    // Negative when this day is newer, so a sort puts the newest day first.
    int compareTo(const PictureItem &other) const;
    // "2024年5月1日 周三" in the app's date locale; empty when the day cannot be formatted.
    QString dateFormat() const;
};
