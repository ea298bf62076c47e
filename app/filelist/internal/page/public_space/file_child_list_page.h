#pragma once

#include <http/request_scope.h>

#include "filelist/internal/page/public_space/file_child_list_page_model.h"

#include <QPoint>
#include <QString>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class FileAuthorityOperationMx;
class FileChildListItemWidget;
class FileListModel;
class FileListRefreshModel;
class FileRefreshList;
class RowPressRecognizer;
class QListView;

/**
 * The shared space's list body: the open folder's rows under a pinned search field (and, while
 * files move, the move's progress), with pull-to-refresh, load-more and the empty and error
 * views. A tap on a row's "more" button opens its operations panel; a tap elsewhere on a row
 * opens the item; a drag is neither. The search field opens the search page on the open folder
 * and the folder is listed again when the user comes back.
 * Object names: "fileChildList", "fileChildListView", "fileSearchBar", "fileMovementHeader".
 */
class FileChildListPage : public QWidget
{
    Q_OBJECT
public:
    FileChildListPage(FileChildListPageModel model, FileAuthorityOperationMx *authority, QWidget *parent = nullptr);
    ~FileChildListPage() override;

    QListView *listView() const { return m_view; }
    FileChildListItemWidget *rows() const { return m_rows; }
    FileRefreshList *refreshList() const { return m_refresh; }
    // Follows the view model after a change.
    void rebuild();
    // The height of what stands above the rows.
    int stickHeaderHRT() const;

private:
    void openSearch();

    FileChildListPageModel m_model;
    QListView *m_view = nullptr;
    RowPressRecognizer *m_presses = nullptr;
    FileListModel *m_listModel = nullptr;
    FileChildListItemWidget *m_rows = nullptr;
    std::unique_ptr<FileListRefreshModel> m_refreshModel;
    FileRefreshList *m_refresh = nullptr;
    std::optional<QString> m_stateViewFolder;
    // The folder whose rows the tap guard's times belong to.
    std::optional<QString> m_rowsFolder;
    RequestScope m_work;
};
