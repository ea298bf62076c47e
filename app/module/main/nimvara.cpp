/*
 * Logs the chosen environment and, when an engine is current, makes a label named "/home" the root
 * widget of its view host; without an engine only the log line is written. isProduction affects
 * just the log text.
 */
#include "module/main/nimvara.h"

#include "common/logger/log.h"

#include <engine/engine.h>
#include <engine/view_host.h>

#include <QLabel>

void Nimvara::runAppWithEnv(bool isProduction)
{
    Log::shared().info(QStringLiteral("app"),
                       QStringLiteral("nim vara run with model : release ,env : %1")
                           .arg(isProduction ? QStringLiteral("production") : QStringLiteral("test")));
    if (auto *engine = engine::Engine::current()) {
        auto *placeholder = new QLabel(QStringLiteral("home"));
        placeholder->setObjectName(QStringLiteral("/home"));
        engine->viewHost()->setRootWidget(placeholder);
    }
}
