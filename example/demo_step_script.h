#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

class QAbstractItemView;
class QAbstractScrollArea;
class QWidget;

/**
 * Runs a short script of user steps on the demo host's window, so that any state of the module's
 * pages (a sub-folder, select mode, a list scrolled to its end) can be reached and shot without a
 * person: taps on widgets by object name and on list rows by the name they show, long presses,
 * drags and wheel turns on the list, waits for a listing, and screenshots. Every touch goes in as
 * the mouse events a finger would make. Test support for looking at pages, not part of the module.
 *
 * Steps are separated by ";" or new lines; "#" starts a comment. Each step waits, up to a minute,
 * for what it needs to be on screen; a step that cannot be done ends the script as failed.
 *   wait-listing          every list's load is over, its thumbnails and the loading overlay gone
 *   wait NAME             a widget of that object name is visible
 *   tap NAME              taps the visible widget of that object name
 *   tap-row TEXT          taps the list row showing TEXT (scrolled into view first)
 *   long-press-row TEXT   holds a finger on that row for 800 ms
 *   scroll PX|end|top     drags the list (or the document reader) by PX pixels (positive goes
 *                         down), or to its end or top
 *   pull-up, pull-down    drags 120 px past the end (load more) or the top (refresh)
 *   wheel N               N wheel notches on the list or reader (positive goes down)
 *   type TEXT             types TEXT into the focused text field and submits it
 *   screenshot FILE       saves the window in front as a PNG, once its web page or picture is in
 *   expect-text NAME TEXT a visible widget of that object name shows TEXT within its text; a run
 *                         where none does fails naming what they showed
 *   quit                  ends the script at once
 */
class DemoStepScript : public QObject
{
    Q_OBJECT
public:
    struct Step
    {
        QString verb;
        QString argument;
    };

    // The steps of a script, or none with the fault in *error.
    static std::optional<QList<Step>> parse(const QString &text, QString *error);
    // The script's usage, for the command line help.
    static QString syntax();
    // True while what the window shows is still coming in: a visible in-app web page loading (or
    // loaded less than half a second ago, before its first picture is drawn), or a visible picture
    // that is not in yet (the photo viewer's full picture, the demo player's first frame).
    static bool pageLoading(QWidget *window);
    // True while a visible list is loading, its thumbnails are coming or the loading overlay shows;
    // *anyList says whether a list is on screen at all.
    static bool listsBusy(QWidget *window, bool *anyList = nullptr);
    // The window a screenshot saves: the demo host's video player while it is open (it plays in
    // front of the module, as the phone's player would), else the module's window.
    static QWidget *frontWindow(QWidget *window);

    DemoStepScript(QWidget *window, QList<Step> steps, QObject *parent = nullptr);

    void start();
    int stepCount() const { return int(m_steps.size()); }
    // How long one step may wait for what it needs (a minute unless a test says otherwise).
    void setStepTimeout(int ms) { m_stepTimeoutMs = ms; }

signals:
    // The last step was done (true), or a step failed or timed out (false).
    void finished(bool ok);

private:
    enum class Outcome {
        done,
        waiting,
        failed,
    };

    void tick();
    Outcome attempt(const Step &step);
    Outcome waitListing();
    Outcome expectText(const QString &argument);
    Outcome tapRow(const QString &text, bool longPress);
    Outcome scroll(const QString &argument);
    Outcome pull(bool up);
    Outcome wheel(int notches);
    QWidget *visibleWidget(const QString &objectName) const;
    // The largest visible list on screen.
    QAbstractScrollArea *mainList() const;
    void fail(const QString &why);

    QPointer<QWidget> m_window;
    QList<Step> m_steps;
    int m_index = 0;
    int m_stepTimeoutMs;
    QTimer m_poll;
    // Ticks spent on the current step, and its own progress (settled polls, a finger held down).
    int m_ticks = 0;
    int m_phase = 0;
    QPointer<QWidget> m_held;
    QPoint m_heldAt;
    // What the widgets an expect-text step reads showed at its last look.
    QString m_seen;
};
