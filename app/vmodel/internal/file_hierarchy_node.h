#pragma once

#include "vmodel/file_entry_list.h"
#include "vmodel/select_item.h"

#include <protocol/entity/nas_file.h>

#include <QList>
#include <QString>

#include <optional>

// One level of a folder stack and the entries loaded for it so far, in display order.
struct FileHierarchyNode
{
    std::optional<QString> directory;
    std::optional<QString> title;  // the path shown; the shared space under its display name
    FileEntryList items;
    // The largest listing position answered for this folder, also of rows that are not shown.
    qint64 listedOffset = 0;
    // The listing position the next entry shown gets (the entries' `index`).
    qint64 nextIndex = 0;

    explicit FileHierarchyNode(std::optional<QString> dir);
    bool isRoot() const;
    bool isSameDirectory(const FileHierarchyNode *other) const;
    // Where the next page starts: past every row answered so far.
    qint64 offset() const;
};
