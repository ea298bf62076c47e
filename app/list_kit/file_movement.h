#pragma once

#include <functional>

class FileMovementNotifier;
class QWidget;

/**
 * The background move of files as the screens show it: the provider at the app's root that gives
 * everything below it the current session's move notifier, and the progress header over a list.
 */

// Builds its child from the builder and gives everything below it the current session's notifier.
QWidget *buildFileMovementProvider(std::function<QWidget *()> builder);

// The move-progress header over a file list, fed by the given notifier; without one it stays hidden.
// Object names: "fileMovementHeader", "fileMovementText".
QWidget *buildFileMovementHeader(FileMovementNotifier *notifier);
