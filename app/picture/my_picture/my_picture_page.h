#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class CommonRefreshWidget;
class LoginState;
class FileUploadListenMixin;
class UploadManager;
class MyPictureController;
class MyPictureGroupDelegate;
class QLabel;
class QListView;
class QVariantAnimation;
class QPushButton;
class QStackedWidget;

/**
 * "我的照片": every photo of the NAS by day, newest first, four to a row. Pull down reloads, pull
 * up loads the next page; a tap opens the photo gallery, and a reload follows when the gallery
 * changed something. "选择" enters the select mode (a plain list without pulls, and the select bar
 * sliding in over 300 ms) in which photos are picked and deleted; "完成", the back handler and the
 * end of a deletion leave it. A finished image upload reloads the first page 3 seconds later,
 * keeping the selection. Object names: "myPicturePage", "myPictureList", "myPictureSelectList",
 * "myPictureSelectBar", "myPictureCheckAll", "myPictureDelete".
 */
class MyPicturePage : public QWidget
{
    Q_OBJECT
    // Thumbnails asked for and not yet in; the demo host waits for none before a screenshot.
    Q_PROPERTY(int thumbnailsPending READ thumbnailsPending)
public:
    static constexpr int kUploadReloadDelayMs = 3000;

    // login: the user whose photos the page shows; uploads: the upload manager of that user's
    // session, whose image uploads reload the page.
    explicit MyPicturePage(LoginState *login, UploadManager *uploads, QWidget *parent = nullptr);
    ~MyPicturePage() override;

    MyPictureController *controller() const { return m_controller; }
    CommonRefreshWidget *refreshList() const { return m_list; }
    QListView *selectList() const { return m_selectList; }
    QWidget *selectBar() const { return m_selectBar; }
    FileUploadListenMixin *uploadListen() const { return m_uploadListen.get(); }
    int thumbnailsPending() const;

    void setSelectMode(bool on);
    // The system back: closes the loading overlay (cancelling the load) or leaves the select mode
    // and stays; otherwise leaves.
    QCoro::Task<std::optional<bool>> handleWindowPop();
    QCoro::Task<> deleteSelection();
    QCoro::Task<> openGallery(int group, int photo);

private:
    void rebuild();
    void updateSelectBar();

    MyPictureController *m_controller;
    MyPictureGroupDelegate *m_delegate = nullptr;
    QLabel *m_action = nullptr;
    QStackedWidget *m_stack = nullptr;
    CommonRefreshWidget *m_list = nullptr;
    QListView *m_selectList = nullptr;
    QWidget *m_selectBar = nullptr;
    QPushButton *m_checkAll = nullptr;
    QVariantAnimation *m_barAnimation = nullptr;
    std::unique_ptr<FileUploadListenMixin> m_uploadListen;
    RequestScope m_work;
};
