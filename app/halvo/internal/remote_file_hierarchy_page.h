#pragma once

#include <http/request_scope.h>

#include <halvo_data/entity/remote_file_system.h>

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class CommonRefreshWidget;
class LoginState;
class QLabel;
class QListView;
class RemoteFileController;
class RemoteFileItemDelegate;
class TapArea;
struct ResponseError;

/**
 * The camera-recordings browser: cameras, then a camera's day folders, then a folder's
 * recordings, one level at a time, each level keeping its scroll position. "选择文件" or a long
 * press enters select mode (up to 20 recordings); "转存" posts them as copy jobs into the NAS and
 * closes the page, or offers the upgrade when the NAS is full. Every failed load shows one toast.
 * Object names: "reviewBack", "reviewTitle", "reviewSelectFiles", "reviewSelectCount",
 * "reviewList" (the refresh list), "reviewBottomBar", "reviewTransfer".
 */
class RemoteFileHierarchyPage : public QWidget
{
    Q_OBJECT
public:
    // login: the user whose recordings are browsed and copied; the page keeps to them.
    explicit RemoteFileHierarchyPage(LoginState *login, QWidget *parent = nullptr);
    ~RemoteFileHierarchyPage() override;

    RemoteFileController *controller() const { return m_controller; }
    CommonRefreshWidget *refreshList() const { return m_refresh; }
    QListView *listView() const;

    // The system back: false keeps the page (a step was taken inside it).
    QCoro::Task<bool> handleWindowPop();
    // A tap on a row, as the list delivers it.
    void tapRow(int row);
    void longPressRow(int row);
    QCoro::Task<void> handleTransferMenuClick();

signals:
    // The copy post has been handled (toast, dialog or error shown).
    void transferHandled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void onResponseError(const ResponseError &error);
    void enterSelectMode();
    void leaveSelectMode();
    void appBarBack();
    void closePage();
    void saveOffset();
    void restoreOffset();
    double anim() const;
    QCoro::Task<void> showNoSpaceDialog();

    QPointer<LoginState> m_login;
    RemoteFileController *m_controller;
    CommonRefreshWidget *m_refresh = nullptr;
    RemoteFileItemDelegate *m_delegate = nullptr;
    QWidget *m_appBar = nullptr;
    QWidget *m_selectionBar = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_selectFiles = nullptr;
    QLabel *m_counter = nullptr;
    QWidget *m_bottomHolder = nullptr;
    TapArea *m_transfer = nullptr;
    QLabel *m_transferIcon = nullptr;
    QLabel *m_transferLabel = nullptr;
    QVariantAnimation m_animController;
    // Scroll offsets per level kind, not per entry.
    QHash<int, int> m_offsets;
    QTimer m_longPress;
    int m_pressedRow = -1;
    bool m_longPressed = false;
    RequestScope m_work;
};
