#pragma once

#include "clone_data/internal/entity/mv_disk_directory.h"

#include <QString>

#include <optional>

// One level of the walk through the cloud disk: the folder shown and its sub-folders as last listed.
struct MvFileTreeNode
{
    static constexpr const char *kRootName = "Ostrel";

    std::optional<QString> folderId;  // none only for the disk's root
    MvDiskDirectory::List items;

    bool isRoot() const { return !folderId; }
    // The root: an entry named for the disk with no id (its path is "/"); else the dictionary's
    // entry of the folder, which its parent level put there.
    MvDiskDirectory::Ptr current(const MvDiskDirectoryDict &dict) const
    {
        if (isRoot()) {
            auto root = std::make_shared<MvDiskDirectory>();
            root->name = QString::fromLatin1(kRootName);
            return root;
        }
        return dict.getElement(folderId);
    }
    QString name(const MvDiskDirectoryDict &dict) const
    {
        const MvDiskDirectory::Ptr entry = current(dict);
        return entry ? entry->name.value_or(QString()) : QString();
    }
};
