#pragma once

#include <vmodel/file_movement_notifier.h>

#include <QWidget>

#include <functional>

// Provides the app's one move notifier to everything below it and builds its child from the builder.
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
