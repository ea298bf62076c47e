/*
 * Keeps the state of one background move and drives the header that shows it. updateProgress() and
 * updateResult() store the counters, emit changed(), then push the status into a subject that the
 * constructor itself listens to. A result starts the hold timer there, the timer starts the
 * collapse animation, and the animation's end calls clear(), which returns everything to idle. The
 * functions at the end pick the session's notifier or a signed-out one.
 */
#include "vmodel/file_movement_notifier.h"

#include <protocol/file_list_const/file_list_const.h>

#include <kit/curves.h>
#include <kit/screen_util.h>

#include <login/local/session_slot.h>

#include <QCoreApplication>
#include <QPointer>

double kStickyHeaderH()
{
    return kit::ScreenUtil::h(16);
}

FileMovementNotifier::FileMovementNotifier(QObject *parent) : QObject(parent)
{
    // A repeating timer would start the collapse again every 2 seconds, even when idle.
    m_hold.setSingleShot(true);
    m_hold.setInterval(2000);
    connect(&m_hold, &QTimer::timeout, this, [this] { m_collapse.start(); });
    m_collapse.setDuration(300);
    // Evaluated once here. It is the function movementHeight() returns at rest, so the collapse
    // starts from the height already shown.
    m_collapse.setStartValue(kStickyHeaderH());
    m_collapse.setEndValue(0.0);
    m_collapse.setEasingCurve(kit::fastOutSlowIn());
    connect(&m_collapse, &QVariantAnimation::valueChanged, this, [this] { emit changed(); });
    connect(&m_collapse, &QVariantAnimation::finished, this, [this] {
        clear();
        // Back to full height for the next move.
        m_collapse.setCurrentTime(0);
        m_collapse.stop();
        emit changed();
    });
    // Each result (re)starts the hold; progress never does.
    listen(this, [this](int) { onStatus(); });
}

FileMovementNotifier::~FileMovementNotifier() = default;

void FileMovementNotifier::onStatus()
{
    // Reads m_status, not the pushed value, so the setters must write it before calling add(). The
    // 0 pushed by clear() must not pass, or each collapse would lead to another. A second result
    // during the hold restarts the full interval.
    if (m_status >= 2 && m_status <= 4)
        m_hold.start();
}

void FileMovementNotifier::updateProgress(int current, int total)
{
    // Logs the status from before this call, so the first progress after idle prints 0.
    filePrint(QStringLiteral("progress updateFileMovement.progress current: %1, total: %2 status: %3")
                  .arg(current)
                  .arg(total)
                  .arg(m_status));
    m_current = current;
    m_total = total;
    m_status = 1;
    emit changed();
    m_statusSubject.add(1);
}

void FileMovementNotifier::updateResult(int successCount, int status)
{
    filePrint(QStringLiteral("progress updateFileMovement.progress current: %1, total: %2 status: %3")
                  .arg(successCount)
                  .arg(m_total)
                  .arg(status));
    m_successCount = successCount;
    // A result fills the bar whatever the outcome. With 3 of 10 moved and status 4,
    // progressValue() gives 1.0 while the text says 3/10. The total is the one left by the last
    // updateProgress().
    m_current = m_total;
    m_status = status;
    emit changed();
    // Pushed last, so listeners that read the counters see those of this result.
    m_statusSubject.add(status);
}

void FileMovementNotifier::clear()
{
    m_status = 0;
    m_successCount = 0;
    m_total = 0;
    m_current = 0;
    emit changed();
    m_statusSubject.add(0);
}

int FileMovementNotifier::listen(QObject *context, std::function<void(int)> onStatus)
{
    return m_statusSubject.listen(context, std::move(onStatus));
}

QRgb FileMovementNotifier::headerColor() const
{
    switch (m_status) {
        case 3:
            return 0xFFF55149;
        case 4:
            return 0xFFF9BC45;
        default:
            return 0xFF7CCE7A;
    }
}

QString FileMovementNotifier::headerText() const
{
    switch (m_status) {
        case 1:
            return QStringLiteral("移动中(%1/%2)...").arg(m_current).arg(m_total);
        case 2:
            return QStringLiteral("文件（夹）移动成功！");
        case 3:
            return QStringLiteral("文件（夹）移动失败！");
        case 4:
            return QStringLiteral("部分文件（夹）移动成功（%1/%2）！").arg(m_successCount).arg(m_total);
        default:
            return QString();
    }
}

double FileMovementNotifier::progressValue() const
{
    // A move of no entries would divide by zero; its bar stays empty.
    if (m_total <= 0)
        return 0.0;
    // For example 3 of 4 gives 0.75, and a count past the total, such as 5 of 4, is capped at 1.0.
    return qBound(0.0, double(m_current) / double(m_total), 1.0);
}

double FileMovementNotifier::movementHeight() const
{
    // Full height also while idle and during the hold, so the height alone does not tell whether
    // there is anything to show.
    if (m_collapse.state() != QAbstractAnimation::Running)
        return kStickyHeaderH();
    return m_collapse.currentValue().toDouble();
}

void FileMovementNotifier::setTimings(int holdMs, int collapseMs)
{
    m_hold.setInterval(holdMs);
    m_collapse.setDuration(collapseMs);
}

FileMovementNotifier &FileMovementNotifier::shared()
{
    // Looked up on every call, since the answer changes with login and logout; a reference kept
    // across either may be the wrong notifier.
    if (FileMovementNotifier *session = SessionSlot<FileMovementNotifier>::current())
        return *session;
    // Owned by the application, so it goes before Qt's animation timers do; a function-local
    // static would be destroyed after them, at exit.
    static QPointer<FileMovementNotifier> signedOut;
    if (!signedOut)
        signedOut = new FileMovementNotifier(QCoreApplication::instance());
    return *signedOut;
}

FileMovementNotifier &requireFileMovement()
{
    return FileMovementNotifier::shared();
}

bool isFileMoving()
{
    return requireFileMovement().status() != 0;
}
