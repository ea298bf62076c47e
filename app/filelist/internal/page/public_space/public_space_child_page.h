#pragma once

#include <http/request_scope.h>

#include <QScrollBar>  // completes the scroll offsets' pointer

#include "filelist/folder_pages.h"
#include "filelist/internal/page/mixin/scroll_offset_mixin.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class FileAuthorityOperationMx;
class FileChildListPage;
class FileCreateMixin;
class FileListVModel;
class FileMovementNotifier;
class FileUploadListenMixin;
class FindItemBlinkMx;
class QLabel;
class LoginState;
class RoutePageMx;
class UploadManager;

/**
 * The shared family space ("/homeshare", "公共空间") of the route "/sharedSpace": one folder at a
 * time inside one route, with its own back arrow and title, the list body with the item rows and
 * their operations, the "+" menu, a list offset kept per folder for the way back up, and the found
 * item of a search brought into view and blinked once ("hlItem", "largePage" of the arguments).
 * The system back leaves one folder; from the first folder it closes the page and the uploader.
 * It never closes while a move runs, which would lose it.
 * Object names: "publicSpacePage", "publicSpaceAppBar", "publicSpaceBack", "publicSpaceTitle",
 * "publicSpaceAdd".
 */
class PublicSpaceChildPage : public QWidget
{
    Q_OBJECT
public:
    struct Links : FolderPages::SharedSpaceLinks
    {
        // The inner level count, for the host's back key.
        std::function<void(int count)> reportLevels;
    };

    // login: the user the page is made for; its listings carry that user's token only.
    PublicSpaceChildPage(LoginState *login, QString initRootPath, QVariant arguments = {}, Links links = {},
                         QWidget *parent = nullptr);
    ~PublicSpaceChildPage() override;

    FileListVModel *baseVModel() const { return m_vmodel; }
    FileChildListPage *listPage() const { return m_list; }
    FileCreateMixin *creator() const { return m_creator; }
    FileAuthorityOperationMx *authority() const { return m_authority; }
    FindItemBlinkMx *blink() const { return m_blink; }
    ScrollOffsetMixin &offsets() { return m_offsets; }
    QString title() const;
    const QString &uploadStarter() const { return m_uploadStarter; }
    int levelCount() const;

    // The back arrow: leaves the open folder; the page closes once none is left.
    QCoro::Task<bool> handleExitDir(QString path);
    // System back: true lets the page close.
    QCoro::Task<bool> handleWindowPop();
    // The host asked for one step back.
    void execPop();

signals:
    // The first listing of the first folder is on screen.
    void firstListingShown();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // fromModel: the view model changed; the list then follows it (at construction it builds itself).
    void rebuild(bool fromModel = true);
    void placeAddButton();
    void popRoute();
    void stopOwnUploads();

    Links m_links;
    FileListVModel *m_vmodel;
    std::unique_ptr<RoutePageMx> m_levels;
    std::unique_ptr<FileUploadListenMixin> m_uploadListen;
    ScrollOffsetMixin m_offsets;
    FileAuthorityOperationMx *m_authority = nullptr;
    FileChildListPage *m_list = nullptr;
    FindItemBlinkMx *m_blink = nullptr;
    FileCreateMixin *m_creator = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_addButton = nullptr;
    bool m_firstListingShown = false;
    // Marks the uploads this page's menu started; leaving by the system back stops only those.
    QString m_uploadStarter;
    RequestScope m_work;
};
