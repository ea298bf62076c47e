/*
 * Orders, counts and labels the photos of one day; the entries hold plain pointers, which must be
 * non-null when sorting.
 */
#include "picture_data/internal/my_picture/picture_item.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

void PictureItem::sortFiles()
{
    FileResult::sortInCompareOrder(
        files, [](const SelectItem<const FileResult *> &entry) -> const FileResult & { return *entry.item; });
}

int PictureItem::selectCount() const
{
    return int(std::count_if(files.cbegin(), files.cend(), [](const auto &entry) { return entry.selected; }));
}

std::optional<SelectItem<const FileResult *>> PictureItem::at(int index) const
{
    if (index < 0 || index >= files.size())
        return std::nullopt;
    return files.at(index);
}

int PictureItem::compareTo(const PictureItem &other) const
{
    // The later day comes first: for days 200 and 100, comparing the first with the second gives
    // -1.
    return other.beginOfDay < beginOfDay ? -1 : other.beginOfDay > beginOfDay ? 1 : 0;
}

QString PictureItem::dateFormat() const
{
    // The conversion uses local time, matching the local midnight stored in beginOfDay.
    const QDateTime day = QDateTime::fromMSecsSinceEpoch(beginOfDay);
    if (!day.isValid())
        return {};
    return QLocale(QLocale::Chinese, QLocale::China).toString(day.date(), QStringLiteral("yyyy年M月d日 ddd"));
}
