/*
 * Catches what an event handler throws, turns it into a message plus the event and receiver it
 * came from, and passes both to the current engine.
 */
#include "engine/application.h"

#include "engine/engine.h"

#include <QDebug>

#include <exception>

namespace engine {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{}

bool Application::notify(QObject *receiver, QEvent *event)
{
    QString error;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown exception");
    }
    const QString where = QStringLiteral("while delivering event %1 to %2")
                              .arg(int(event->type()))
                              .arg(QString::fromLatin1(receiver->metaObject()->className()));
    Engine *engine = Engine::current();
    // With no current engine, or one without a handler, the error goes to the log instead.
    if (!engine || !engine->reportUncaughtError(error, where))
        qWarning().noquote() << "uncaught error" << error << where;
    // The throwing handler gave no result, so the event counts as not handled.
    return false;
}

} // namespace engine
