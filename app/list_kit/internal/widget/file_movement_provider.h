#pragma once

#include <vmodel/file_movement_notifier.h>

#include <QWidget>

#include <functional>

// Gives everything below it the current session's move notifier and builds its child from the builder.
class FileMovementProvider : public QWidget
{
    Q_OBJECT
public:
    FileMovementProvider(std::function<QWidget *()> builder, QWidget *parent = nullptr);
    // Null for a widget outside the provider.
    static FileMovementNotifier *of(const QWidget *context);
};
