#pragma once

#include <http/request_scope.h>

#include <kit/completion.h>

#include <QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class QKeyEvent;
class QVariantAnimation;

// Says when a dialog route opened or started closing, for whoever tells the host whether the
// module can still step back.
class DialogRouteStack : public QObject
{
    Q_OBJECT
public:
    static DialogRouteStack &instance();

signals:
    void changed();
};

/**
 * A modal dialog over the module's window: a barrier that covers the window and blocks the page,
 * with the content centred on it. No nested event loop: the caller awaits result() or connects to
 * closed(). The route closes once, with a value (pop) or without one (barrier tap, dismiss, or
 * destroyed while open); the result is delivered before the closing animation runs, and a waiter
 * is resumed through the event loop even when the route is gone by then.
 */
class DialogRoute : public QWidget
{
    Q_OBJECT
public:
    enum class Transition { Fade, FadeScale };

    struct Options
    {
        quint32 barrierColor = 0x8A000000;
        bool barrierDismissible = true;
        int durationMs = 150;
        Transition transition = Transition::Fade;
    };

    // Opens the route on the window (the module's window when null); takes ownership of content.
    // Null, with the content deleted, when there is no window.
    static DialogRoute *open(QWidget *content, Options options, QWidget *window = nullptr);
    // The route that shows the widget, if any.
    static DialogRoute *of(QWidget *widget);
    // The top route of the window that is not closing (the module's window when null).
    static DialogRoute *top(QWidget *window = nullptr);

    ~DialogRoute() override;

    // The value the route was popped with; an invalid value when closed without one. Touches
    // nothing of the route once it has waited.
    QCoro::Task<QVariant> result() const;
    void pop(const QVariant &value = {});
    // The system back while this route is on top: the content's pop guard (a WillPopScope inside
    // it) decides; without one the route closes, whatever its barrier allows.
    QCoro::Task<> handleBack();
    bool isClosing() const { return m_closing; }
    QWidget *content() const { return m_content; }

    // The transition's state: the curved progress, and the content's scale and opacity.
    double progress() const { return m_progress; }
    double contentScale() const;
    double contentOpacity() const { return m_progress; }

signals:
    // Exactly once.
    void closed(const QVariant &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    DialogRoute(QWidget *content, Options options, QWidget *window);
    void setProgress(double value);
    void finish(const QVariant &value);

    Options m_options;
    QPointer<QWidget> m_content;
    QVariantAnimation *m_animation;
    double m_progress = 0;
    bool m_closing = false;
    kit::Completion<QVariant> m_result;
    // The content as drawn at full size; scaled while a scale transition runs.
    QPixmap m_snapshot;
    RequestScope m_work;
};
