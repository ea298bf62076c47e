#pragma once

#include "module/filelist/entity/nas_file.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QScrollBar>
#include <QVariantAnimation>

#include <functional>
#include <optional>

class FileListVModel;
class QAbstractAnimation;

/**
 * One row's blink: white to the highlight (#109DFF at 40 %), held, and back to white over
 * 1500 ms in three linear segments weighted 50, 10 and 30. A blink runs once; only reset() lets
 * it run again. dispose() is safe to repeat.
 */
class AnimationWrapper : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 1500;
    static constexpr quint32 kHighlight = 0x66109DFF;

    explicit AnimationWrapper(QObject *parent = nullptr);

    QVariantAnimation &controller() { return m_controller; }
    QColor color() const { return colorAt(m_controller.currentValue().toDouble()); }
    // The colour at controller value t (0..1).
    static QColor colorAt(double t);

    void startAnimate();
    void reset();
    void dispose();
    bool disposed() const { return m_disposed; }

signals:
    void ticked();

private:
    QVariantAnimation m_controller;
    bool m_disposed = false;
};

/**
 * Brings the item a search found into view and blinks its row once. It waits for the folder's
 * first completed listing, then for a laid-out list with a real size (retrying each frame), finds
 * the item by its full path, scrolls 100 ms later and starts the blink 500 ms after the scroll
 * began. The search is made once per page, found or not.
 */
class FindItemBlinkMx : public QObject
{
    Q_OBJECT
public:
    struct Host
    {
        QPointer<FileListVModel> vmodel;
        QPointer<QScrollBar> scrollBar;
        // Height of the pinned header above the rows, inside the list area.
        std::function<int()> stickHeaderHRT;
        // Asks the list to repaint (a blink tick).
        std::function<void()> repaint;
    };

    static constexpr int kFindDelayMs = 100;
    static constexpr int kBlinkDelayMs = 500;
    static constexpr int kFrameMs = 16;

    explicit FindItemBlinkMx(Host host, QObject *parent = nullptr);
    ~FindItemBlinkMx() override;

    // Reads "hlItem" and "largePage" of the route arguments.
    void initState(const QVariant &arguments);
    // The list area the search measures.
    QWidget *wrapContent(QWidget *child);
    // The row's current background (white unless it blinks); creates the row's blink.
    QColor rowColor(int index);
    // Any tap or long press on a row: every row back to white.
    void resetAll();
    void startBlinkAnimateOnlyOnce(int index);
    void dispose();

    static double calculateItemScrollOffset(double viewport, double current, int index, double rowHeight);
    // 0 for a jump.
    static int scrollDurationMs(int index);

    const std::optional<NasFile> &hlItem() const { return m_hlItem; }
    AnimationWrapper *wrapperAt(int index) const { return m_wrappers.value(index); }

signals:
    // The search ran: the index found (-1 when absent).
    void itemFound(int index);
    // The scroll step chose its target (after clamping).
    void scrollStarted(int target, int durationMs);
    void blinkStarted(int index);

private:
    void addPostFrameCallback();
    void frameCallback();
    void scrollStep(int index);

    Host m_host;
    QPointer<QWidget> m_listArea;
    QHash<int, AnimationWrapper *> m_wrappers;
    std::function<void()> m_removeListener;
    std::optional<NasFile> m_hlItem;
    bool m_frameScheduled = false;
    QPointer<QAbstractAnimation> m_scroll;
};
