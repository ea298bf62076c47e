#pragma once

#include <protocol/entity/nas_file.h>

#include <QColor>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>
#include <optional>

class FileBaseVModel;
class QAbstractItemView;

/**
 * The blink of one row: over its duration the background goes from white to the highlight
 * (#109DFF at 40 %) in 50 parts, holds it for 10 and returns to white in 30. White at rest and at
 * the end; a finished blink does not play again until reset().
 */
class AnimationWrapper : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 1500;

    explicit AnimationWrapper(QObject *parent = nullptr);

    QColor color() const;
    double value() const;
    bool isRunning() const { return m_controller.state() == QAbstractAnimation::Running; }
    bool disposed() const { return m_disposed; }

    void startAnimate();
    void reset();
    // Stops the blink for good; a second call does nothing.
    void dispose();

    // The background at a point of the blink (0 .. 1).
    static QColor colorAt(double t);

signals:
    void changed();

private:
    QVariantAnimation m_controller;
    bool m_disposed = false;
};

/**
 * Scrolls a folder page to the entry it was opened to show ("hlItem" of its route arguments) and
 * lets that row blink once. The search runs once, after the first completed refresh whose list has
 * been laid out with a size; found or not, it is not repeated. Found: 100 ms later the list scrolls
 * (a jump from row 100 on, 2 s from row 51, else 500 ms, ease-in) and 500 ms after the scroll began
 * the row blinks. "largePage" of the arguments sets the view model's large first page.
 *
 * The page paints each row's background with rowColor() and repaints on rowColorChanged; a tap on
 * any row calls resetAll(). Nothing delayed runs once the mixin or its list is gone.
 */
class FindItemBlinkMx : public QObject
{
    Q_OBJECT
public:
    struct Host
    {
        QPointer<FileBaseVModel> vmodel;
        QPointer<QAbstractItemView> list;
        // Height of the page's sticky area above the list.
        std::function<int()> stickHeaderHRT;
        int rowHeight = 0;
    };

    explicit FindItemBlinkMx(Host host, QObject *parent = nullptr);
    ~FindItemBlinkMx() override;
    // The mixin of a folder list whose pinned header sits above the view, not inside it; a
    // blinking row repaints the view.
    static FindItemBlinkMx *forListView(FileBaseVModel *vmodel, QAbstractItemView *list, int rowHeight,
                                        QObject *parent);

    // Reads "hlItem" and "largePage" of the route arguments (a map, or JSON text of one).
    void initState(const QVariant &routeArguments);
    const std::optional<NasFile> &target() const { return m_target; }

    // Where to scroll so that the row is in view; a fully visible row leaves the list where it is.
    static double calculateItemScrollOffset(double viewportHeight, double currentOffset, int index, double rowHeight);

    // The row's background (white unless it blinks); makes the row's blink on first use.
    QColor rowColor(int index);
    AnimationWrapper *wrapperOf(int index) const { return m_animWrappers.value(index); }
    void resetAll();
    void startBlinkAnimateOnlyOnce(int index);
    void dispose();

    // The waits between the steps: for a laid-out frame (16 ms), before the scroll (100 ms) and
    // from the scroll to the blink (500 ms). Tests set them to run the steps without waiting.
    static void setStepDelaysMs(int frameMs, int scrollMs, int blinkMs);

signals:
    void rowColorChanged(int index);
    // The search ran on a laid-out list (index -1: not found).
    void found(int index);

private:
    void addPostFrameCallback();
    void findStep();
    void scrollStep(int index);
    void scrollTo(int offset, int index);
    AnimationWrapper *buildItemAnimWrapper(int index);

    Host m_host;
    std::optional<NasFile> m_target;
    QMap<int, AnimationWrapper *> m_animWrappers;
    std::function<void()> m_removeHlListener;
    bool m_frameScheduled = false;
    QPointer<QVariantAnimation> m_scroll;
};
