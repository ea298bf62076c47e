#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

// The one record of the running background move: entries in total and done so far.
class FileMovementNotifier : public QObject
{
    Q_OBJECT
public:
    explicit FileMovementNotifier(QObject *parent = nullptr);

    int status = 0;
    int total = 0;
    int current = 0;
    int successCount = 0;

signals:
    void changed();
};

// Provides the move notifier to everything below it and builds its child from the builder.
class FileMovementProvider : public QWidget
{
    Q_OBJECT
public:
    FileMovementProvider(std::function<QWidget *()> builder, QWidget *parent = nullptr);
    FileMovementNotifier *notifier() const { return m_notifier; }
    static FileMovementNotifier *of(const QWidget *context);

private:
    FileMovementNotifier *m_notifier;
};
