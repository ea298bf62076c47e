/*
 * Builds the list body by joining the view model to a QListView through FileListModel, with
 * FileChildListItemWidget as the item delegate and RowPressRecognizer turning presses into row
 * taps. The constructor does all the wiring; afterwards the owning page calls rebuild to carry
 * changes to the refresh view. A change of folder is noticed in two places, each with its own
 * remembered folder: the constructor's connection resets the click guard, and rebuild resets the
 * state view.
 */
#include "filelist/internal/page/public_space/file_child_list_page.h"

#include "filelist/internal/page/public_space/public_space_row_source.h"
#include <list_kit/page_mixins.h>
#include <list_kit/list_rows.h>
#include <list_kit/file_movement.h>

#include "filelist/internal/page/file_refresh_list.h"
#include "filelist/internal/page/mixin/file_list_model.h"

#include "filelist/internal/widget/file_find_app_bar_bottom.h"
#include "filelist/internal/widget/row_press_recognizer.h"
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/file_movement_notifier.h>

#include <widget/global.h>
#include <widget/refresh/pull_to_refresh_view.h>

#include <kit/navigator.h>

#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>

FileChildListPage::FileChildListPage(FileChildListPageModel model, FileAuthorityOperationMx *authority, QWidget *parent)
    : QWidget(parent), m_model(std::move(model))
{
    setObjectName(QStringLiteral("fileChildList"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#fileChildList{background:white;}"));
    const FileLayoutSizes &sizes = fileLayoutSizes();

    m_view = new QListView;
    m_view->setObjectName(QStringLiteral("fileChildListView"));
    m_view->setFrameShape(QFrame::NoFrame);
    // Lets the view take the size of one row for all of them, which holds only while the delegate
    // gives every row the same height.
    m_view->setUniformItemSizes(true);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_listModel = new FileListModel(m_model.vModel, this);
    m_view->setModel(m_listModel);
    m_rows = new FileChildListItemWidget(new PublicSpaceRowSource(m_model, this), authority, this);
    m_view->setItemDelegate(m_rows);
    m_rows->thumbnails()->watch(m_view);
    // Rows are drawn by the delegate and are not widgets of their own, so a thumbnail that arrives
    // late shows up only when the viewport is repainted. qOverload picks the update() without
    // arguments.
    connect(m_rows->thumbnails(), &RowThumbnails::loaded, m_view->viewport(), qOverload<>(&QWidget::update));
    connect(m_listModel, &QAbstractItemModel::modelReset, m_rows, &FileChildListItemWidget::resetClicks);
    // Entering or leaving a folder builds the rows anew without a reset: a tap there repeats none
    // made in the folder left.
    if (m_model.vModel) {
        // Remembered before connecting, so the first change signal for the same folder does not
        // count as a change of folder.
        m_rowsFolder = m_model.vModel->directory();
        connect(m_model.vModel, &FileBaseVModel::changed, this, [this] {
            const std::optional<QString> folder = m_model.vModel ? m_model.vModel->directory() : std::nullopt;
            if (folder != m_rowsFolder) {
                m_rowsFolder = folder;
                m_rows->resetClicks();
            }
        });
    }
    RowPressRecognizer::Hooks presses;
    presses.tap = [this](int row, QPoint pressPos, QPoint) {
        // The press position decides between the button and the row; the second point is ignored.
        // visualRect gives the row's present place in the viewport, so the button's area is right
        // after scrolling too.
        const bool onMore =
            m_rows->showsMore(row) && m_rows->moreRect(m_view->visualRect(m_listModel->index(row))).contains(pressPos);
        if (onMore)
            m_rows->tapMore(row);
        else
            m_rows->tapRow(row);
    };
    m_presses = new RowPressRecognizer(m_view, presses, this);

    auto *search = new FileFindAppBarBottom;
    search->setObjectName(QStringLiteral("fileSearchBar"));
    search->setFixedHeight(sizes.kToolbarBottomHeight);
    search->onTap = [this] { openSearch(); };
    auto *stick = new QWidget;
    auto *stickColumn = new QVBoxLayout(stick);
    stickColumn->setContentsMargins(0, 0, 0, 0);
    stickColumn->setSpacing(0);
    stickColumn->addWidget(search);
    // Without a view model the header is built with a null notifier.
    stickColumn->addWidget(buildFileMovementHeader(m_model.vModel ? m_model.vModel->fileMovement() : nullptr));

    m_refreshModel = std::make_unique<FileListRefreshModel>(m_model.vModel, m_listModel);
    m_refresh = new FileRefreshList(m_refreshModel.get(), m_view, stick, {});
    m_refresh->setStyleSheet(QStringLiteral("background:white;"));
    // A pull to refresh begins as a press on a row; cancelling that press keeps the drag from also
    // ending as a tap.
    connect(m_refresh->pullView(), &PullToRefreshView::dragStarted, m_presses, &RowPressRecognizer::cancelPress);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_refresh);
}

FileChildListPage::~FileChildListPage()
{
    // The list outlives this part of the page: its presses must not reach the page any more.
    delete m_presses;
}

void FileChildListPage::rebuild()
{
    const std::optional<QString> folder = m_model.vModel ? m_model.vModel->directory() : std::nullopt;
    // m_stateViewFolder starts empty, so the first rebuild with an open folder resets the state
    // view as well. Later changes inside the same folder only update it.
    if (folder != m_stateViewFolder) {
        m_stateViewFolder = folder;
        m_refresh->resetStateView();
    }
    m_refresh->updateState();
}

int FileChildListPage::stickHeaderHRT() const
{
    // The movement height is rounded to whole pixels before the search field's height is added, so
    // 40.6 counts as 41.
    if (m_model.vModel && m_model.vModel->isMoving())
        return int(std::lround(m_model.vModel->fileMovement()->movementHeight())) +
               fileLayoutSizes().kToolbarBottomHeight;
    return fileLayoutSizes().kToolbarBottomHeight;
}

void FileChildListPage::openSearch()
{
    kit::Navigator *navigator = Global::navigatorKey().currentState();
    if (!navigator || !m_model.vModel)
        return;
    // With no folder open the search falls back to kRootDir.
    const QString directory = m_model.vModel->directory().value_or(kRootDir);
    const int id =
        navigator->pushNamed(QStringLiteral("/file/find"), QVariantMap{{QStringLiteral("directory"), directory}});
    // An id of 0 is taken as no page opened, so there is no pop to wait for and no refresh to
    // start.
    if (id == 0)
        return;
    // Captured as a guarded pointer, since the view model may be gone when the search page closes.
    // The refresh then runs in the view model's own work scope, not in this page's m_work.
    QPointer<FileListVModel> vmodel = m_model.vModel;
    m_work.start(navigator->waitForPop(id), [vmodel](const QVariant &) {
        if (vmodel)
            vmodel->work().start(vmodel->doRefresh(true));
    });
}
