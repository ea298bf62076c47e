/*
 * Holds one folder of the stack: its shown title, its root and equality tests, and the offset
 * where its next page starts.
 */
#include "vmodel/internal/file_hierarchy_node.h"

#include <login/feature/feature_manager.h>
#include <login/repository/area_lbs_manager.h>
#include <protocol/file_list_const/file_list_const.h>

#include <algorithm>

namespace {
QString hierarchyTitleOf(const std::optional<QString> &directory)
{
    if (!directory)
        return QString();
    if (FeatureManager::featureList().contains(QStringLiteral("share_space")) &&
        !AreaLbsManager::instance().isChongqing() && directory->contains(kHomeShareDir)) {
        QString title = *directory;
        // The contains() check above guarantees that indexOf() finds a position; only the first
        // occurrence is replaced.
        return title.replace(title.indexOf(kHomeShareDir), kHomeShareDir.size(), QStringLiteral("/公共空间"));
    }
    return *directory;
}
}  // namespace

FileHierarchyNode::FileHierarchyNode(std::optional<QString> dir)
    : directory(std::move(dir)), title(hierarchyTitleOf(directory))
{
}

bool FileHierarchyNode::isRoot() const
{
    // A node without a directory is not the root.
    return directory == kRootDir;
}

bool FileHierarchyNode::isSameDirectory(const FileHierarchyNode *other) const
{
    return other && directory == other->directory;
}

qint64 FileHierarchyNode::offset() const
{
    qint64 largest = listedOffset;
    for (const SelectItem<NasFile> &entry : items) largest = std::max(largest, entry.item.offset.value_or(0));
    return largest;
}
