#pragma once

#include <QString>

// One line of the home page's transfer card: the kind (0 download to storage, 1 upload, 2 save to
// album; also the transfer page's tab), its title, the fraction done in [0, 1) and "done/total".
struct UpAndDownState
{
    int type = 0;
    QString title;
    double schedule = 0;
    QString scheduleText = QStringLiteral("0/0");

    bool operator==(const UpAndDownState &other) const = default;
    QString toString() const
    {
        return QStringLiteral("UpAndDownState{type: %1, title: %2, schedule: %3, scheduleText: %4}")
            .arg(type)
            .arg(title)
            .arg(schedule)
            .arg(scheduleText);
    }
};
