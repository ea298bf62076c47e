#pragma once

#include <http/request_scope.h>

#include <protocol/entity/nas_file_list.h>

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

class ImageSelection;
class LoginState;
class PhotoItemContainer;
class PhotoPreviewNotifier;
class QLabel;
class QToolButton;

/**
 * The NAS photo gallery: the pictures of a list full screen on black, one at a time, opened at
 * the list's index. The app bar shows a back arrow and "i/N" (N shrinks after a delete); a tap
 * on the picture hides and shows the bars; a swipe or the arrow keys page. The bottom bar saves
 * the picture (photo album or download folder), deletes it after a confirmation, or shares it.
 * The back arrow answers true when a picture was deleted, else false; deleting the last picture
 * closes the gallery with true. Files of the shared space show no bottom bar unless the account
 * has full rights there. Opened by the image picker (selector mode) it has neither back arrow,
 * title nor operation bar, but a bar with "取消", the picker's count and "选取", which picks or
 * unpicks the shown picture in the picker; it hands nothing back. Object names:
 * "photoGalleryPage", "photoGalleryBack", "photoGalleryIndex", "photoGalleryAppBar",
 * "photoSelectorBar", "photoSelectorCancel", "photoSelectorTitle", "photoSelectorPick".
 */
class PhotoGalleryPage : public QWidget
{
    Q_OBJECT
public:
    // The route argument: a NasFileList, or the picker's map {"index", "list", "selector"}.
    PhotoGalleryPage(const QVariant &arguments, LoginState *login, QWidget *parent = nullptr);
    ~PhotoGalleryPage() override;

    static NasFileList fileListOf(const QVariant &arguments);

    PhotoPreviewNotifier *notifier() const { return m_notifier; }
    PhotoItemContainer *container() const { return m_container; }
    QString indexText() const;
    bool barsVisible() const;
    bool isSelectorMode() const { return selector() != nullptr; }
    // What the system back does: a page that deleted answers true itself.
    QCoro::Task<std::optional<bool>> onWillPop();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();
    void buildSelectorBar();
    void pickCurrent();
    void dispose();
    void toggleBars();
    void leave(const QVariant &result);
    void downloadPhoto(int index);
    QCoro::Task<> deletePhoto(int index);
    void sharePhoto(int index);

    PhotoPreviewNotifier *m_notifier;
    PhotoItemContainer *m_container;
    QWidget *m_appBar;
    QToolButton *m_back;
    QLabel *m_title;
    bool m_left = false;
    // The picker's selection, gone with the picker.
    ImageSelection *selector() const { return m_selectorOwner ? m_selection : nullptr; }

    QPointer<QObject> m_selectorOwner;
    ImageSelection *m_selection = nullptr;
    std::function<void()> m_removeListener;
    QWidget *m_selectorBar = nullptr;
    QLabel *m_selectorTitle = nullptr;
    QLabel *m_pick = nullptr;
    RequestScope m_work;
};
