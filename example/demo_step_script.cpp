/*
 * Plays a parsed list of user steps on a window, one step at a time, from a repeating timer. parse
 * turns the script text into verb and argument pairs and gives up at the first bad one; after
 * start, each tick passes the current step to attempt, which answers done, waiting or failed.
 * Waiting means the same step is tried again on the next tick, so the event loop runs in between
 * and the window can load and repaint. m_ticks, m_phase and m_seen belong to the current step and
 * are cleared when it is done. The run ends with finished, after the last step, a quit, or a
 * failure.
 */
#include "demo_step_script.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

namespace {

// The hold and settle limits below are counted in these ticks, so changing this also changes how
// long a press is held (8 ticks are 800 ms) and how long a listing must stay quiet (3 ticks).
constexpr int kPollMs = 100;
constexpr int kStepTimeoutMs = 60000;
// How long tap-if-shown waits for something that may never come.
constexpr int kMaybeShownMs = 3000;
// A long press holds the finger this long (the module's long press needs 500 ms).
constexpr int kHoldTicks = 8;
constexpr int kPullPx = 120;
// A listing counts as in once this many polls in a row found it so (late rows get painted too).
constexpr int kSettledTicks = 3;
// How long a loaded web page gets to draw its first picture.
constexpr qint64 kWebPaintMs = 500;

// Each verb here needs a branch in attempt as well: one without a branch falls through to the last
// return there and counts as done without doing anything.
const QStringList kVerbs{QStringLiteral("wait-listing"), QStringLiteral("wait"),    QStringLiteral("tap"),
                         QStringLiteral("tap-if-shown"), QStringLiteral("tap-row"), QStringLiteral("long-press-row"),
                         QStringLiteral("scroll"),       QStringLiteral("pull-up"), QStringLiteral("pull-down"),
                         QStringLiteral("wheel"),        QStringLiteral("type"),    QStringLiteral("screenshot"),
                         QStringLiteral("expect-text"),  QStringLiteral("quit")};
// Verbs missing from this list must come with an argument, as parse checks both directions.
const QStringList kNoArgument{QStringLiteral("wait-listing"), QStringLiteral("pull-up"), QStringLiteral("pull-down"),
                              QStringLiteral("quit")};

// Sends one left-button event straight to the widget. sendEvent delivers it before returning, so
// the widget has handled a press by the time the caller sends the move or release that follows it.
void mouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    // In Qt a move event names no button as its cause; the finger being down shows only in the
    // buttons argument.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// A finger put down at from, moved by dy in small steps, and lifted.
void drag(QWidget *viewport, QPoint from, int dy)
{
    mouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // One move per 10 px and at least two: a dy of -120 gives 12 moves of 10 px, a dy of 5 gives
    // moves to 2 and 5. The last move lands exactly on dy because i equals steps there.
    const int steps = std::max(2, std::abs(dy) / 10);
    for (int i = 1; i <= steps; ++i)
        mouse(viewport, QEvent::MouseMove, from + QPoint(0, dy * i / steps), Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, from + QPoint(0, dy), Qt::NoButton);
}

}  // namespace

bool DemoStepScript::pageLoading(QWidget *window)
{
    // The in-app browser says when its page has loaded; a picture before that shows its spinner, and
    // the page's own picture comes a moment after the load.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (QWidget *web : window->findChildren<QWidget *>(QStringLiteral("commonWebView"))) {
        if (!web->isVisible())
            continue;
        // A page that is loading again loses its old time stamp, so the drawing pause starts
        // afresh after the new load.
        if (!web->property("pageLoaded").toBool()) {
            web->setProperty("demoLoadedAt", QVariant());
            return true;
        }
        const QVariant loadedAt = web->property("demoLoadedAt");
        // The first look that finds the page loaded only records the time. The pause therefore
        // runs from that look, not from the load itself, and the caller has to ask again for this
        // ever to turn false.
        if (!loadedAt.isValid()) {
            web->setProperty("demoLoadedAt", now);
            return true;
        }
        if (now - loadedAt.toLongLong() < kWebPaintMs)
            return true;
    }
    // Other visible top-level windows are searched too, since a picture may be open in a window
    // that is not a child of this one.
    QList<QWidget *> shown = window->findChildren<QWidget *>();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible())
            shown << top << top->findChildren<QWidget *>();
    }
    for (QWidget *w : shown) {
        if (w->isVisible() && w->property("pictureLoading").toBool())
            return true;
    }
    return false;
}

// Reads dynamic properties that the page's widgets set on themselves. A widget counts as a list
// only if it has listingPending at all, whatever its value; the overlay and pending thumbnails
// make the answer busy without counting as a list.
bool DemoStepScript::listsBusy(QWidget *window, bool *anyList)
{
    bool lists = false;
    bool busy = false;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        if (w->objectName() == QStringLiteral("loadingOverlay"))
            busy = true;
        const QVariant pending = w->property("listingPending");
        if (pending.isValid()) {
            lists = true;
            busy = busy || pending.toBool();
        }
        const QVariant thumbnails = w->property("thumbnailsPending");
        busy = busy || (thumbnails.isValid() && thumbnails.toInt() > 0);
    }
    if (anyList)
        *anyList = lists;
    return busy;
}

QWidget *DemoStepScript::frontWindow(QWidget *window)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->objectName() == QStringLiteral("demoVideoPlayer"))
            return top;
    }
    return window;
}

std::optional<QList<DemoStepScript::Step>> DemoStepScript::parse(const QString &text, QString *error)
{
    QList<Step> steps;
    // The split comes before anything else, so an argument cannot hold a ";", nor a "#", which
    // cuts the rest of its line. There is no quoting.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[;\\n]")));
    for (QString line : lines) {
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // Only the first space separates: "tap-row My Photos" becomes the verb tap-row and the
        // argument "My Photos". The line is already trimmed, so a space found here means the
        // argument is not empty.
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        Step step{space < 0 ? line : line.left(space), space < 0 ? QString() : line.mid(space + 1).trimmed()};
        const auto bad = [&](const QString &why) {
            if (error)
                *error = QStringLiteral("step \"%1\": %2").arg(line, why);
            return std::nullopt;
        };
        if (!kVerbs.contains(step.verb))
            return bad(QStringLiteral("unknown step"));
        // Both sides must agree: "quit now" fails because quit takes nothing, and a bare "tap"
        // fails because it needs a name.
        if (kNoArgument.contains(step.verb) != step.argument.isEmpty())
            return bad(kNoArgument.contains(step.verb) ? QStringLiteral("takes no argument")
                                                       : QStringLiteral("needs an argument"));
        bool number = false;
        // The comma runs toInt first, which sets number, and then tests number, so a valid 0 is
        // told apart from text that is no number.
        if (step.verb == QStringLiteral("wheel") && (step.argument.toInt(&number), !number))
            return bad(QStringLiteral("needs a number of notches"));
        if (step.verb == QStringLiteral("scroll") && step.argument != QStringLiteral("end") &&
            step.argument != QStringLiteral("top") && (step.argument.toInt(&number), !number))
            return bad(QStringLiteral("needs pixels, end or top"));
        // The argument is trimmed, so a space inside it means there is something on both sides;
        // expectText relies on this when it splits.
        if (step.verb == QStringLiteral("expect-text") && !step.argument.contains(QLatin1Char(' ')))
            return bad(QStringLiteral("needs a name and a text"));
        steps << step;
    }
    if (steps.isEmpty()) {
        if (error)
            *error = QStringLiteral("no steps");
        return std::nullopt;
    }
    return steps;
}

QString DemoStepScript::syntax()
{
    return QStringLiteral(
        "Steps separated by ';' or new lines: wait-listing, wait NAME, tap NAME, tap-if-shown NAME (taps it "
        "should it show within 3 s, else goes on), tap-row TEXT, "
        "long-press-row TEXT, scroll PX|end|top, pull-up, pull-down, wheel N, type TEXT, screenshot FILE, "
        "expect-text NAME TEXT (a visible widget of that name shows TEXT within its text), quit. @FILE reads the steps "
        "from a file.");
}

DemoStepScript::DemoStepScript(QWidget *window, QList<Step> steps, QObject *parent)
    : QObject(parent), m_window(window), m_steps(std::move(steps)), m_stepTimeoutMs(kStepTimeoutMs)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &DemoStepScript::tick);
}

// Does nothing while the script is running or once it has moved past its first step.
void DemoStepScript::start()
{
    if (!m_poll.isActive() && m_index == 0)
        m_poll.start();
}

void DemoStepScript::fail(const QString &why)
{
    m_poll.stop();
    // Lifts a finger that a long press left down, so the view does not stay pressed after the
    // script has stopped. m_held is empty again if the viewport was destroyed meanwhile.
    if (m_held) {
        mouse(m_held, QEvent::MouseButtonRelease, m_heldAt, Qt::NoButton);
        m_held = nullptr;
    }
    const Step &step = m_steps.at(m_index);
    qWarning().noquote() << "demo step" << m_index + 1 << step.verb << step.argument << "failed:" << why;
    emit finished(false);
}

void DemoStepScript::tick()
{
    // m_window turns null when the window is destroyed. Polling then ends without a finished
    // signal.
    if (!m_window) {
        m_poll.stop();
        return;
    }
    const Step &step = m_steps.at(m_index);
    // On the step's first tick the pixel count goes into m_phase, which scroll then counts down.
    // This has to happen before attempt runs.
    if (++m_ticks == 1 && step.verb == QStringLiteral("scroll"))
        m_phase = step.argument.toInt();  // 0 for "end" and "top"
    const Outcome outcome = attempt(step);
    // Whoever returns failed has already called fail, so reporting here would emit finished twice.
    if (outcome == Outcome::failed)
        return;
    if (outcome == Outcome::waiting) {
        // Checked after the attempt, so a step still gets its try on the last tick. The wait is
        // counted in ticks, 600 of them for a minute, not read from a clock.
        if (m_ticks * kPollMs >= m_stepTimeoutMs) {
            if (step.verb == QStringLiteral("expect-text")) {
                // The widget's text is put in last, so a "%1" within it is not taken for a place
                // to fill.
                fail(QStringLiteral("not shown within %1 s; the widget showed %2")
                         .arg(m_stepTimeoutMs / 1000.0)
                         .arg(m_seen.isEmpty() ? QStringLiteral("nothing (none visible)") : m_seen));
                return;
            }
            const bool named = step.verb == QStringLiteral("tap") || step.verb == QStringLiteral("wait");
            fail((named ? QStringLiteral("no visible widget of that name within %1 s")
                        : QStringLiteral("not possible within %1 s"))
                     .arg(m_stepTimeoutMs / 1000.0));
        }
        return;
    }
    qInfo().noquote() << "demo step" << m_index + 1 << "done:" << step.verb << step.argument;
    m_ticks = 0;
    m_phase = 0;
    m_seen.clear();
    // quit ends the run before the index moves on, whatever steps follow it; otherwise the index
    // advances and the run ends past the last step.
    if (step.verb == QStringLiteral("quit") || ++m_index >= m_steps.size()) {
        m_poll.stop();
        emit finished(true);
    }
}

DemoStepScript::Outcome DemoStepScript::attempt(const Step &step)
{
    const QString &verb = step.verb;
    if (verb == QStringLiteral("wait-listing"))
        return waitListing();
    if (verb == QStringLiteral("wait"))
        return visibleWidget(step.argument) ? Outcome::done : Outcome::waiting;
    if (verb == QStringLiteral("tap")) {
        QWidget *target = visibleWidget(step.argument);
        if (!target)
            return Outcome::waiting;
        const QPoint centre = target->rect().center();
        mouse(target, QEvent::MouseButtonPress, centre, Qt::LeftButton);
        mouse(target, QEvent::MouseButtonRelease, centre, Qt::NoButton);
        return Outcome::done;
    }
    if (verb == QStringLiteral("tap-if-shown")) {
        QWidget *target = visibleWidget(step.argument);
        // Gives up quietly on tick 30 (30 x 100 ms). A step timeout set below 3 s would fail the
        // step before that.
        if (!target)
            return m_ticks * kPollMs >= kMaybeShownMs ? Outcome::done : Outcome::waiting;
        const QPoint centre = target->rect().center();
        mouse(target, QEvent::MouseButtonPress, centre, Qt::LeftButton);
        mouse(target, QEvent::MouseButtonRelease, centre, Qt::NoButton);
        return Outcome::done;
    }
    if (verb == QStringLiteral("expect-text"))
        return expectText(step.argument);
    if (verb == QStringLiteral("tap-row") || verb == QStringLiteral("long-press-row"))
        return tapRow(step.argument, verb == QStringLiteral("long-press-row"));
    if (verb == QStringLiteral("scroll"))
        return scroll(step.argument);
    if (verb == QStringLiteral("pull-up") || verb == QStringLiteral("pull-down"))
        return pull(verb == QStringLiteral("pull-up"));
    if (verb == QStringLiteral("wheel"))
        return wheel(step.argument.toInt());
    if (verb == QStringLiteral("type")) {
        // Into the text field that has the focus, as keys, then the keyboard's submit key.
        auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        // The field is not given the focus here, so an earlier step, such as a tap on it, has to
        // do that.
        if (!field || !field->isVisible())
            return Outcome::waiting;
        QKeyEvent text(QEvent::KeyPress, 0, Qt::NoModifier, step.argument);
        QApplication::sendEvent(field, &text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        return Outcome::done;
    }
    if (verb == QStringLiteral("screenshot")) {
        // Waits for web pages and pictures only. A list still loading does not hold the shot back,
        // so a script puts wait-listing before it.
        if (pageLoading(m_window))
            return Outcome::waiting;
        const bool saved = frontWindow(m_window)->grab().save(step.argument, "PNG");
        qInfo().noquote() << "demo host: screenshot" << (saved ? "written to" : "FAILED for") << step.argument;
        if (!saved) {
            fail(QStringLiteral("could not write the file"));
            return Outcome::failed;
        }
        return Outcome::done;
    }
    return Outcome::done;  // quit
}

DemoStepScript::Outcome DemoStepScript::waitListing()
{
    bool anyList = false;
    const bool busy = listsBusy(m_window, &anyList);
    // One busy look sets the count back to 0, so the quiet looks must be consecutive. With no list
    // on screen the count stays at 0 and the step runs into its timeout.
    m_phase = anyList && !busy ? m_phase + 1 : 0;
    return m_phase >= kSettledTicks ? Outcome::done : Outcome::waiting;
}

DemoStepScript::Outcome DemoStepScript::expectText(const QString &argument)
{
    // The name ends at the first space, and the expected text may contain more of them. The match
    // is case-sensitive and may lie anywhere in the shown text.
    const qsizetype space = argument.indexOf(QLatin1Char(' '));
    const QString name = argument.left(space);
    const QString expected = argument.mid(space + 1).trimmed();
    // Labels, buttons and fields all carry their words in "text".
    QStringList seen;
    for (QWidget *w : m_window->findChildren<QWidget *>(name)) {
        if (!w->isVisible())
            continue;
        const QString shown = w->property("text").toString();
        if (shown.contains(expected))
            return Outcome::done;
        seen << QLatin1Char('"') + shown + QLatin1Char('"');
    }
    // Replaced at each look, so a timeout reports what the widgets showed last.
    m_seen = seen.join(QStringLiteral(", "));
    return Outcome::waiting;
}

// Works in phases kept in m_phase across ticks: 0 finds the row and scrolls to it, 1 presses it, 2
// and up count the hold. A plain tap ends in phase 1.
DemoStepScript::Outcome DemoStepScript::tapRow(const QString &text, bool longPress)
{
    if (m_phase >= 2) {
        // The finger is down on the row; lift it once held long enough.
        if (++m_phase < 2 + kHoldTicks)
            return Outcome::waiting;
        if (m_held)
            mouse(m_held, QEvent::MouseButtonRelease, m_heldAt, Qt::NoButton);
        m_held = nullptr;
        return Outcome::done;
    }
    for (QAbstractItemView *view : m_window->findChildren<QAbstractItemView *>()) {
        if (!view->isVisible() || !view->model())
            continue;
        QAbstractItemModel *model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            // The whole text has to be equal, and the first matching row wins.
            if (model->data(index, Qt::DisplayRole).toString() != text)
                continue;
            if (m_phase == 0) {
                // Brought into view first; the tap follows once the list has moved.
                view->scrollTo(index);
                m_phase = 1;
                return Outcome::waiting;
            }
            // Asked for again on this tick, since the scroll of the tick before has moved the row.
            const QRect rect = view->visualRect(index);
            const QPoint at(rect.left() + rect.width() / 3, rect.center().y());
            QWidget *viewport = view->viewport();
            mouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);
            if (!longPress) {
                mouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton);
                return Outcome::done;
            }
            m_held = viewport;
            m_heldAt = at;
            // The hold counts up from here: the next seven ticks bring m_phase to 9 and still
            // wait, the eighth brings it to 10 and lifts the finger.
            m_phase = 2;
            return Outcome::waiting;
        }
    }
    // The row is not there, or has gone since the scroll, so it is scrolled into view anew when it
    // turns up.
    m_phase = 0;
    return Outcome::waiting;
}

// Makes at most one drag per tick and always answers waiting after it, so the list can lay out and
// load before the next. Done is found on a later tick, when nothing remains; because the end is
// recomputed, a list that grows on the way is followed to its new end.
DemoStepScript::Outcome DemoStepScript::scroll(const QString &argument)
{
    QAbstractScrollArea *area = mainList();
    if (!area)
        return Outcome::waiting;
    QScrollBar *bar = area->verticalScrollBar();
    // m_phase: the pixels still to go for a number; recomputed each time for the ends.
    int remaining = 0;
    if (argument == QStringLiteral("end"))
        remaining = bar->maximum() - bar->value();
    else if (argument == QStringLiteral("top"))
        remaining = bar->minimum() - bar->value();
    else {
        // Never past the ends: a drag there would pull the header or the footer instead.
        remaining = std::clamp(m_phase, bar->minimum() - bar->value(), bar->maximum() - bar->value());
    }
    if (remaining == 0)
        return Outcome::done;
    QWidget *viewport = area->viewport();
    // At most three fifths of the height, which keeps the finger inside: in a 600 px viewport it
    // goes from 480 up to 120. A scroll of 1000 there takes 360, 360 and 280 if the list follows
    // exactly.
    const int chunk = std::clamp(remaining, -viewport->height() * 3 / 5, viewport->height() * 3 / 5);
    const int before = bar->value();
    // The finger moves against the content: up to go down the list.
    const QPoint from(viewport->width() / 2, chunk > 0 ? viewport->height() * 4 / 5 : viewport->height() / 5);
    drag(viewport, from, -chunk);
    if (bar->value() == before) {
        // A list that does not follow a finger here (a desktop list) is moved as its wheel would.
        bar->setValue(before + chunk);
    }
    // Subtracts what the list really moved, not what was asked, so a drag that falls short is made
    // up on the next tick.
    m_phase -= bar->value() - before;
    return Outcome::waiting;
}

// Makes a single drag from wherever the list stands and does not wait for its effect. To pull past
// the end or the top, the script scrolls there first.
DemoStepScript::Outcome DemoStepScript::pull(bool up)
{
    QAbstractScrollArea *area = mainList();
    if (!area)
        return Outcome::waiting;
    QWidget *viewport = area->viewport();
    const QPoint from(viewport->width() / 2, up ? viewport->height() * 4 / 5 : viewport->height() / 5);
    drag(viewport, from, up ? -kPullPx : kPullPx);
    return Outcome::done;
}

DemoStepScript::Outcome DemoStepScript::wheel(int notches)
{
    QAbstractScrollArea *area = mainList();
    if (!area)
        return Outcome::waiting;
    QWidget *viewport = area->viewport();
    const QPointF pos(viewport->width() / 2.0, viewport->height() / 2.0);
    for (int i = 0; i < std::abs(notches); ++i) {
        // 120 is Qt's angle for one notch of a common wheel, and a negative angle scrolls down.
        // Each notch is its own event, so "wheel 3" sends three of -120, and "wheel 0" sends none.
        QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, notches > 0 ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    }
    return Outcome::done;
}

// Looks through the window's descendants first, then at other top-level windows by their own name
// only, not at the widgets inside them.
QWidget *DemoStepScript::visibleWidget(const QString &objectName) const
{
    for (QWidget *w : m_window->findChildren<QWidget *>(objectName)) {
        if (w->isVisible())
            return w;
    }
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->objectName() == objectName)
            return top;
    }
    return nullptr;
}

QAbstractScrollArea *DemoStepScript::mainList() const
{
    // The largest visible list; on a page without one (the document reader) the largest visible
    // scrolling view.
    QAbstractScrollArea *best = nullptr;
    int bestArea = 0;
    bool bestIsList = false;
    for (QAbstractScrollArea *area : m_window->findChildren<QAbstractScrollArea *>()) {
        if (!area->isVisible())
            continue;
        const bool list = qobject_cast<QAbstractItemView *>(area) != nullptr;
        // A view that is not a list counts only if it has something to scroll; a list counts even
        // when all its rows fit.
        if (!list && area->verticalScrollBar()->maximum() <= area->verticalScrollBar()->minimum())
            continue;
        const int size = area->width() * area->height();
        // Any list beats any other view, whatever their sizes, and size decides only between two
        // of a kind: a 200 x 100 list replaces a 360 x 600 text view.
        if ((list && !bestIsList) || (list == bestIsList && size > bestArea)) {
            best = area;
            bestArea = size;
            bestIsList = list;
        }
    }
    return best;
}
