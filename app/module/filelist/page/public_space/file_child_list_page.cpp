/*
 * Puts a file list under a search bar and a movement header inside a pull-to-refresh list, and
 * turns mouse events into row taps. Rows come from FileListModel and are drawn by
 * FileChildListItemWidget, which also carries out the taps. The page filters the events of the
 * list's viewport: a press remembers the row, a move or a pull drag can cancel it, and a release
 * on the same row passes it on. Opening the search leaves a callback that refreshes the view model
 * when that page is popped.
 */
#include "module/filelist/page/public_space/file_child_list_page.h"

#include "module/filelist/page/public_space/file_child_list_item_widget.h"

#include "module/filelist/page/file_refresh_list.h"
#include "module/filelist/page/mixin/file_list_model.h"
#include "module/filelist/page/mixin/row_thumbnails.h"

#include "module/filelist/file_list_const/file_list_const.h"
#include "module/filelist/vmodel/file_list_vmodel.h"
#include "module/filelist/vmodel/file_movement_notifier.h"
#include "module/filelist/widget/file_find_app_bar_bottom.h"
#include "module/filelist/widget/file_movement_header.h"

#include <common/widget/global.h>
#include <common/widget/refresh/pull_to_refresh_view.h>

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
    m_view->setUniformItemSizes(true);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_listModel = new FileListModel(m_model.vModel, this);
    m_view->setModel(m_listModel);
    m_rows = new FileChildListItemWidget(m_model, authority, this);
    m_view->setItemDelegate(m_rows);
    m_rows->thumbnails()->watch(m_view);
    // A picture that arrives after its row was painted shows up only on a repaint, so the viewport
    // is updated.
    connect(m_rows->thumbnails(), &RowThumbnails::loaded, m_view->viewport(), qOverload<>(&QWidget::update));
    // The tap guard remembers row numbers, which may stand for other files after a reset.
    connect(m_listModel, &QAbstractItemModel::modelReset, m_rows, &FileChildListItemWidget::resetClicks);
    m_viewport = m_view->viewport();
    m_viewport->installEventFilter(this);

    auto *search = new FileFindAppBarBottom;
    search->setObjectName(QStringLiteral("fileSearchBar"));
    search->setFixedHeight(sizes.kToolbarBottomHeight);
    search->onTap = [this] { openSearch(); };
    auto *stick = new QWidget;
    auto *stickColumn = new QVBoxLayout(stick);
    stickColumn->setContentsMargins(0, 0, 0, 0);
    stickColumn->setSpacing(0);
    stickColumn->addWidget(search);
    stickColumn->addWidget(buildFileMovementHeader(requireFileMovement()));

    m_refreshModel = std::make_unique<FileListRefreshModel>(m_model.vModel, m_listModel);
    m_refresh = new FileRefreshList(m_refreshModel.get(), m_view, stick, {});
    m_refresh->setStyleSheet(QStringLiteral("background:white;"));
    // A pull that began on a row must not end as a tap on it.
    connect(m_refresh->pullView(), &PullToRefreshView::dragStarted, this, [this] { m_pressedRow = -1; });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_refresh);
}

FileChildListPage::~FileChildListPage()
{
    // The base destructor deletes the child widgets after this class's own members are gone, so
    // the filter comes off first.
    if (m_viewport)
        m_viewport->removeEventFilter(this);
}

void FileChildListPage::rebuild()
{
    const std::optional<QString> folder = m_model.vModel ? m_model.vModel->directory() : std::nullopt;
    // The state view is reset just when the folder differs from the one seen last: going from "/a"
    // to "/b" resets it, a second rebuild in "/b" does not. The update then runs in either case.
    if (folder != m_stateViewFolder) {
        m_stateViewFolder = folder;
        m_refresh->resetStateView();
    }
    m_refresh->updateState();
}

int FileChildListPage::stickHeaderHRT() const
{
    // While files are being moved, the movement header adds to the search bar's height. It may be
    // fractional and is rounded: 47.6 counts as 48.
    if (isFileMoving())
        return int(std::lround(requireFileMovement().movementHeight())) + fileLayoutSizes().kToolbarBottomHeight;
    return fileLayoutSizes().kToolbarBottomHeight;
}

void FileChildListPage::openSearch()
{
    kit::Navigator *navigator = Global::navigatorKey().currentState();
    if (!navigator || !m_model.vModel)
        return;
    const QString directory = m_model.vModel->directory().value_or(kRootDir);
    const int id =
        navigator->pushNamed(QStringLiteral("/file/find"), QVariantMap{{QStringLiteral("directory"), directory}});
    // An id of 0 means there is no pushed page whose pop could be awaited.
    if (id == 0)
        return;
    // The callback may run after this page is gone, so it holds the view model weakly and does not
    // capture the page. The search result is ignored; the list is refreshed whatever it was.
    QPointer<FileListVModel> vmodel = m_model.vModel;
    navigator->waitForPop(id).then([vmodel](const QVariant &) {
        if (vmodel)
            vmodel->doRefresh(true).then([] {});
    });
}

bool FileChildListPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_viewport)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            m_pressPos = mouse->position().toPoint();
            // A press below the last row gives -1, which the release treats as no tap. Whether the
            // press hit the "more" box is settled here, so a release elsewhere in the same row
            // still counts for the button.
            m_pressedRow = m_view->indexAt(m_pressPos).row();
            m_pressOnMore = m_pressedRow >= 0 && m_rows->showsMore() &&
                            m_rows->moreRect(m_view->visualRect(m_listModel->index(m_pressedRow))).contains(m_pressPos);
            return true;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // With a drag distance of 10, a move of 6 across and 5 down makes 11 and cancels the
            // tap. Coming back to the row does not restore it. The event is passed on, unlike the
            // press.
            if ((mouse->position().toPoint() - m_pressPos).manhattanLength() > QApplication::startDragDistance())
                m_pressedRow = -1;
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            const int row = m_pressedRow;
            // Cleared before the tap is carried out, so that one press leads to at most one tap.
            m_pressedRow = -1;
            if (row < 0 || m_view->indexAt(mouse->position().toPoint()).row() != row)
                return true;
            if (m_pressOnMore)
                m_rows->tapMore(row);
            else
                m_rows->tapRow(row);
            return true;
        }
        // Qt sends the second press of a double click as this event. As it sets no pressed row,
        // the release that follows finds -1 and does nothing.
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}
