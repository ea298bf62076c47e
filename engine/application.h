#pragma once

#include "engine/engine_export.h"

#include <QApplication>

namespace engine {

/**
 * The application object a host of the engine uses. An exception escaping an event handler is
 * handed to the current engine's uncaught-error handler and the loop goes on, as the app engine
 * does with errors on its UI loop.
 */
class NAS_ENGINE_EXPORT Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace engine
