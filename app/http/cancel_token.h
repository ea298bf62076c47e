#pragma once

#include <QObject>
#include <QString>

/**
 * Cancels the requests it was given to. Owned by the caller; a request holds it only weakly, so a
 * token that dies cancels nothing. Cancelling twice keeps the first reason.
 */
class CancelToken : public QObject
{
    Q_OBJECT
public:
    explicit CancelToken(QObject *parent = nullptr);

    void cancel(const QString &reason = {});
    bool isCancelled() const { return m_cancelled; }
    QString reason() const { return m_reason; }

signals:
    void cancelled(const QString &reason);

private:
    bool m_cancelled = false;
    QString m_reason;
};
