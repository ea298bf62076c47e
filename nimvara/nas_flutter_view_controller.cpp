/*
 * Wraps an engine's view widget in a plain white QWidget without margins; its two route calls
 * write a log line and change nothing.
 */
#include "nimvara/nas_flutter_view_controller.h"

#include "nimvara/nas_log.h"

#include <engine/engine.h>
#include <engine/view_host.h>

#include <QVBoxLayout>

NASFlutterViewController::NASFlutterViewController(engine::Engine *engine, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("nasFlutterViewController"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without an engine the white background stays empty. addWidget makes the view a child of this
    // widget, so Qt deletes both together unless the view is reparented first.
    if (engine)
        layout->addWidget(engine->viewHost());
}

NASFlutterViewController::~NASFlutterViewController()
{
    qCInfo(lcNimvara) << "--- NASFlutterViewController dealloc ---";
}

void NASFlutterViewController::popRoute()
{
    qCInfo(lcNimvara) << "popRoute";
}

void NASFlutterViewController::pushRoute(const QString &route)
{
    qCInfo(lcNimvara) << "pushRoute" << route;
}
