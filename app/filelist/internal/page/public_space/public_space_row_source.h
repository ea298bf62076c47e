#pragma once

#include "filelist/internal/page/public_space/file_child_list_page_model.h"
#include <list_kit/list_rows.h>

#include <QObject>

/**
 * The shared space page's own folder as the rows' source: a folder entry opens inside the page,
 * the list's offset kept for the way back, and the list starts at its top in the new folder.
 */
class PublicSpaceRowSource : public QObject, public FileChildRowSource
{
public:
    PublicSpaceRowSource(FileChildListPageModel model, QObject *parent);

    std::optional<SelectItem<NasFile>> rowItem(int row) const override;
    FileBaseVModel *rowVModel() const override;
    QCoro::Task<> openFolder(NasFile folder) override;
    void reloadList() override;
    QString folderIcon(const NasFile &file) const override;

private:
    FileChildListPageModel m_model;
};
