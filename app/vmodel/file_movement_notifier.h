#pragma once

#include <kit/replay_subject.h>

#include <QObject>
#include <QRgb>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>

// The height of a sticky list header: 16 design units, scaled to the screen's height.
double kStickyHeaderH();

/**
 * The signed-in user's record of the running background move and of its header (the session owns
 * it, so it ends at logout): entries in total and done,
 * how it ended, and the header's colour, text, bar and height. A result stays shown for the hold
 * time (2 s), then the header collapses (300 ms) and the notifier returns to idle; a move counts
 * as running until then. changed() follows every change of the counters and of the height.
 *
 * Statuses: 0 idle, 1 moving, 2 all moved, 3 none moved, 4 some moved.
 */
class FileMovementNotifier : public QObject
{
    Q_OBJECT
public:
    explicit FileMovementNotifier(QObject *parent = nullptr);
    ~FileMovementNotifier() override;

    int status() const { return m_status; }
    int total() const { return m_total; }
    int current() const { return m_current; }
    int successCount() const { return m_successCount; }
    bool success() const { return m_status == 2; }

    void updateProgress(int current, int total);
    void updateResult(int successCount, int status);
    void clear();

    // Subscribes to every new status; a late subscriber first gets the latest one.
    int listen(QObject *context, std::function<void(int)> onStatus);
    void unlisten(int id) { m_statusSubject.unlisten(id); }

    // What the header shows now.
    QRgb headerColor() const;
    QString headerText() const;
    // Share of entries processed, 0 to 1; 0 for a move of no entries.
    double progressValue() const;
    // From kStickyHeaderH() down to 0 while the header collapses.
    double movementHeight() const;
    bool isCollapsing() const { return m_collapse.state() == QAbstractAnimation::Running; }
    bool isResultHeld() const { return m_hold.isActive(); }
    int holdRemainingMs() const { return m_hold.remainingTime(); }

    // Test seam: the hold and collapse times (2000 and 300 ms).
    void setTimings(int holdMs, int collapseMs);

    // The lookup, for what lives across sessions (FileMovementProvider): the signed-in session's
    // notifier; signed out, the signed-out app's own, which no session's move writes into. Pages
    // and view models are handed their session's instead.
    static FileMovementNotifier &shared();

signals:
    void changed();

private:
    void onStatus();

    int m_status = 0;
    int m_total = 0;
    int m_current = 0;
    int m_successCount = 0;
    kit::ReplaySubject<int> m_statusSubject;
    QTimer m_hold;
    QVariantAnimation m_collapse;
};

// The named lookups, for code that is handed no notifier: the current session's (as shared()),
// and whether a move runs or is shown there. Pages and view models ask the notifier they were given.
FileMovementNotifier &requireFileMovement();
bool isFileMoving();
