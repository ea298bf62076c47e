#pragma once

#include <http/request_scope.h>

#include <photo/photo_preview_notifier.h>

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

class PhotoItemWidget;
class PhotoShade;
class PhotoViewModel;
class QToolButton;

/**
 * The gallery's body: the page of the notifier's current picture on black, paged by a horizontal
 * swipe (and by the page's arrow keys through showNext), a shade behind the app bar and the
 * bottom bar "下载", "删除", "更多" when the files may be operated on. Only the page on screen,
 * the one behind it and the next few in the direction of the last swipe are kept; they are built
 * ahead, hidden, so their pictures are fetched and decoded before a swipe reaches them. The buttons check first: no
 * network shows "网络不给力，请重试"; a suspended account cannot delete; a delete is confirmed in a dialog. They then
 * ask for the action with the index shown at the tap. Object names: "photoItemContainer", "photoBottomBar",
 * "photoDownload", "photoDelete", "photoMore", "photoTopShade".
 */
class PhotoItemContainer : public QWidget
{
    Q_OBJECT
public:
    PhotoItemContainer(PhotoPreviewNotifier *notifier, bool canOperate, QWidget *parent = nullptr);

    PhotoItemWidget *currentPage() const { return m_current; }
    // The page built for the picture at the position, shown or not; null when none is kept.
    PhotoItemWidget *pageAt(int position) const;
    // +1 the next picture, -1 the previous one; nothing past either end.
    void showNext(int direction);
    void setBarsVisible(bool visible);
    bool barsVisible() const { return m_barsVisible; }
    bool canOperate() const { return m_canOperate; }

signals:
    void downloadRequested(int index);
    void deleteRequested(int index);
    void shareRequested(int index);
    void tapped();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    // Whether a page this far from the one shown is kept (and built ahead).
    bool isKept(int distance) const;
    void layoutChildren();
    QToolButton *buildBottomItem(const QString &label, const QString &icon, const QString &objectName);
    QCoro::Task<> onDownload();
    QCoro::Task<> onDelete();
    QCoro::Task<> onShare();

    QPointer<PhotoPreviewNotifier> m_notifier;
    bool m_canOperate;
    bool m_barsVisible = true;
    // +1 after a swipe to the next picture (and at the start), -1 after one to the previous.
    int m_direction = 1;
    QHash<PhotoViewModel *, PhotoItemWidget *> m_pages;
    PhotoItemWidget *m_current = nullptr;
    PhotoShade *m_topShade;
    QWidget *m_bottomBar;
    PhotoShade *m_bottomShade;
    RequestScope m_work;
};
