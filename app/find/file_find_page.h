#pragma once

#include <protocol/entity/nas_file.h>
#include <list_kit/list_selection.h>
#include <list_kit/list_rows.h>

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class FileAuthorityOperationMx;
class FileChildListItemWidget;
class FileFindController;
class FileFindItemDelegate;
class FileFindRows;
class FileMovementNotifier;
class LoginState;
class FileFindTextSearchWidget;
class QLabel;
class QListView;
class QStackedWidget;
class QVBoxLayout;
class RowThumbnails;
enum class FindState;
struct ResponseError;

/**
 * The search page of the route "/file/find": searches the names below one NAS folder (or in the
 * shared space) and lists the hits with the keyword highlighted. A tap opens a hit, a tap on its
 * location opens its folder with the hit highlighted, and a long press starts select mode, whose
 * bars are the folder page's own (FileSelectorMixin) acting through the page's controller.
 *
 * Inside the shared space the hits are drawn with the shared space's own rows (its rights check on
 * opening, its "more" panel by each hit's folder); the page is their source. The page holds no
 * search logic: it draws what its FileFindController holds and rebuilds on changed().
 * Object names: "fileFindPage", "findAppBar", "findBack", "findSearchButton", "findHint",
 * "findResultList", "findResultHeader", "findBottomBar".
 */
class FileFindPage : public QWidget, public FileChildRowSource
{
    Q_OBJECT
    // A search runs or its hits' kinds are still learnt; and the thumbnails of the visible hits
    // still loading (the demo's steps wait for both).
    Q_PROPERTY(bool listingPending READ listingPending)
    Q_PROPERTY(int thumbnailsPending READ thumbnailsPending)
public:
    // What lies outside the page; the real openers when unset.
    struct Links
    {
        // Opens the folder page at the hit's folder with the hit highlighted; answers how it closed.
        std::function<QCoro::Task<QVariant>(QString folder, NasFile hit)> openFolder;
        // Leaves the page (the title's back arrow and an allowed system back).
        std::function<void()> close;
        // The move record of the session the page is made for: the page's moves write it and its
        // header shows it. None signed out, where no move shows.
        QPointer<FileMovementNotifier> movement;
    };

    // login: the user whose NAS is searched; the searches carry that user's token only.
    FileFindPage(LoginState *login, QString directory, Links links = {}, QWidget *parent = nullptr);
    ~FileFindPage() override;

    FileFindController *controller() const { return m_controller; }
    FileSelectorMixin *selector() const { return m_selector; }
    QListView *listView() const { return m_list; }
    FileFindTextSearchWidget *searchBox() const { return m_searchBox; }
    // The shared space's rows; null outside the shared space.
    FileChildListItemWidget *sharedRows() const { return m_sharedRows; }
    FileAuthorityOperationMx *authority() const { return m_authority; }
    QRect locationRect(int row) const;
    bool listingPending() const;
    int thumbnailsPending() const;

    // The back rule: true lets the page close.
    QCoro::Task<bool> handleWindowPop();
    void exitSelectMode();
    void startAnimate();

    // A folder hit opens its folder (the shared space's page inside it); a file opens by its kind.
    QCoro::Task<> tapRow(int index);
    QCoro::Task<> openFolderHit(NasFile folder);
    void longPressRow(int index);
    QCoro::Task<> tapLocation(int index);

    // Test seam: the hold time of a long press.
    void setLongPressMs(int ms) { m_longPress.setInterval(ms); }

    // FileChildRowSource: the hits as the shared space's rows see them.
    std::optional<SelectItem<NasFile>> rowItem(int row) const override;
    FileBaseVModel *rowVModel() const override;
    QCoro::Task<> openFolder(NasFile folder) override;
    void reloadList() override;
    QString hlKey() const override;
    bool showParent() const override { return true; }
    bool selectMode() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void rebuildSearchBar();
    void rebuildSelectionBars();
    void showState(FindState state);
    void onResponseError(const ResponseError &error);
    void retrievePos(int offset);
    QWidget *buildSearchButton(QWidget *parent);
    void updateSearchButton();
    double anim() const;
    RowThumbnails *thumbnails() const;

    Links m_links;
    FileFindController *m_controller;
    FileSelectorMixin *m_selector;
    FileFindRows *m_rows;
    FileFindItemDelegate *m_delegate;
    FileAuthorityOperationMx *m_authority = nullptr;
    FileChildListItemWidget *m_sharedRows = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_appBar = nullptr;
    QWidget *m_searchHolder = nullptr;
    FileFindTextSearchWidget *m_searchBox = nullptr;
    QPointer<QLabel> m_searchButton;
    QWidget *m_selectionBar = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_results = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_bottomHolder = nullptr;
    QWidget *m_bottomBar = nullptr;
    SelectionBars m_selectionBars;
    // The search bar was last built for this select mode.
    std::optional<bool> m_searchBarFor;
    // Set on the first rebuild in select mode: a search box built later takes no focus by itself.
    bool m_selectSeen = false;
    // 0 normal mode .. 1 select mode.
    QVariantAnimation m_animController;
    QTimer m_longPress;
    int m_pressedRow = -1;
    bool m_longPressed = false;
    bool m_pressOnLocation = false;
    bool m_pressOnMore = false;
    std::optional<FindState> m_shownState;
};
