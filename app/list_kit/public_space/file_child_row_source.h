#pragma once

#include <protocol/entity/nas_file.h>
#include <vmodel/select_item.h>

#include <QCoroTask>
#include <QString>

#include <optional>

class FileBaseVModel;

/**
 * What a shared-space row reads and asks of the list it is drawn in: the shared space's own folder
 * list, or search hits that lie in the shared space. The rights and the operations panel follow
 * each item's own folder, so the row needs no more of the list than this.
 */
class FileChildRowSource
{
public:
    virtual ~FileChildRowSource() = default;

    // The entry drawn at a row with its selected flag; none outside the list.
    virtual std::optional<SelectItem<NasFile>> rowItem(int row) const = 0;
    // The view model the row's operations act through; its fileItems() surround an opened file.
    virtual FileBaseVModel *rowVModel() const = 0;
    // Opens a folder entry the user may open; completes once it is open or has failed.
    virtual QCoro::Task<> openFolder(NasFile folder) = 0;
    // Lists again after an opened file reported a change.
    virtual void reloadList() = 0;
    // The icon of a folder entry; empty for the plain folder icon.
    virtual QString folderIcon(const NasFile &) const { return {}; }
    // Names show this keyword's matches highlighted; empty for none.
    virtual QString hlKey() const { return {}; }
    // Rows show "位置：<folder> >" after their details.
    virtual bool showParent() const { return false; }
    // While the list selects, taps belong to the selection and rows show no "more" button.
    virtual bool selectMode() const { return false; }
};
