#pragma once

#include <QObject>

// The album-backup settings view model; one per process.
class BackUpVModel : public QObject
{
    Q_OBJECT
public:
    static BackUpVModel &shared();

signals:
    void changed();

private:
    BackUpVModel() = default;
};
