#pragma once

#include "filelist/internal/widget/row_press_recognizer.h"

#include <QCoroTask>
#include <QListView>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>

class FileItemDelegate;
class FileListModel;
#include <http/request_scope.h>
#include <vmodel/file_list_vmodel.h>
class NasFile;
class QListView;

/**
 * The rows of a folder page and the 300 ms slide between normal and select mode. It owns the
 * list view, its model and delegate; the page supplies what a row needs of it (Host). A tap
 * opens the entry, or toggles it in select mode; a long press starts select mode with the entry
 * selected and keeps the list where it was. Nothing happens on a long press while files move.
 *
 * anim() is 1 in normal mode and 0 when select mode is fully shown (fast-out-slow-in).
 */
class FileItemBuildMx : public QObject
{
    Q_OBJECT
public:
    struct Host
    {
        std::function<void(const NasFile &)> handleNasFileClick;
        // One more inner level is open (select mode).
        std::function<void()> increase;
        // Jumps the list back to a scroll offset once select mode is laid out.
        std::function<void(int)> retrievePos;
        // Any tap or long press on a row (resets the found-item highlight).
        std::function<void()> onInteraction;
    };

    static constexpr int kDurationMs = 300;

    FileItemBuildMx(FileListVModel *vmodel, Host host, QObject *parent = nullptr);
    ~FileItemBuildMx() override;

    QListView *listView() const { return m_view; }
    FileListModel *model() const { return m_model; }
    FileItemDelegate *delegate() const { return m_delegate; }
    double anim() const;
    QVariantAnimation &controller() { return m_controller; }

    void startAnimate();
    void reverseAnimate();

    // Test seam: the hold time of a long press.
    void setLongPressMs(int ms) { m_presses->setLongPressMs(ms); }
    bool longPressPending() const { return m_presses->longPressPending(); }

    // The press under way became a drag (scroll or pull): it neither taps nor long-presses.
    void cancelPress();

    void tapRow(int index);
    QCoro::Task<> longPressRow(int index);

signals:
    void animChanged(double value);

private:
    QPointer<FileListVModel> m_vmodel;
    Host m_host;
    // The window that shows the list may delete it first.
    QPointer<QListView> m_view;
    FileListModel *m_model;
    FileItemDelegate *m_delegate;
    // 0 normal mode .. 1 select mode, eased; anim() is its complement.
    QVariantAnimation m_controller;
    RowPressRecognizer *m_presses;
    RequestScope m_work;
};
