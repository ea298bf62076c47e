#pragma once

#include <QObject>

// The menu information of a folder page; it carries nothing yet.
struct NasMenuInfo
{
};

/**
 * The view model of a folder page's menu. fetchMenuInfo() makes no request: it notifies
 * changed() once, one second after each call. Nothing is notified after the view model is gone.
 */
class FileListMenuVModel : public QObject
{
    Q_OBJECT
public:
    explicit FileListMenuVModel(QObject *parent = nullptr);

    // Returns at once.
    void fetchMenuInfo();
    NasMenuInfo menuInfo() const { return {}; }

    // Test seam: the delay before the notification (1000 ms).
    void setDelayMs(int ms) { m_delayMs = ms; }

signals:
    void changed();

private:
    int m_delayMs = 1000;
};
