/*
 * Embeds the engine's view in a white widget, edge to edge. Setup gets the engine running, builds
 * the plug-in on its messenger, hands it to the bridge and then adds the view. The bridge, engine
 * and view are held through QPointers and read as null once destroyed elsewhere, while the plug-in
 * is owned here. The destructor withdraws the plug-in from the bridge before cleaning it.
 */
#include "nimvara/nas_sdk_content_view_controller.h"

#include "nimvara/nas_bridge.h"
#include "nimvara/nas_flutter_plugin.h"
#include "nimvara/nas_flutter_view_controller.h"
#include "nimvara/nas_log.h"

#include <engine/engine.h>
#include <engine/view_host.h>

#include <QStackedWidget>
#include <QVBoxLayout>

NASSDKContentViewController::NASSDKContentViewController(NASBridge *bridge, QWidget *parent)
    : QWidget(parent), m_bridge(bridge)
{
    setObjectName(QStringLiteral("nasSdkContentView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

NASSDKContentViewController::~NASSDKContentViewController()
{
    qCInfo(lcNimvara) << "-- NASSDKContentViewController  dealloc --";
    // The bridge was given a plain pointer to the plug-in, which is destroyed with this object's
    // members, so it has to let go first.
    if (m_bridge)
        m_bridge->setPlugin(nullptr);
    if (m_plugin)
        m_plugin->clean();
    // The engine's view belongs to the engine, not to this widget.
    if (m_engine && m_flutterViewController) {
        // A widget's destructor deletes its children, so the view is unparented before the base
        // destructor runs.
        engine::ViewHost *view = m_engine->viewHost();
        if (view->parentWidget())
            view->setParent(nullptr);
    }
    m_engine = nullptr;
}

engine::Engine *NASSDKContentViewController::engine() const
{
    return m_engine;
}

bool NASSDKContentViewController::setupWithEngine(engine::Engine *engine)
{
    // Tested before the null check: once set, a call with null or another engine also answers true
    // and changes nothing.
    if (m_engine)
        return true;
    if (!engine)
        return false;
    switch (engine->runState()) {
        case engine::Engine::RunState::Running:
            break;
        case engine::Engine::RunState::Failed:
            return false;
        case engine::Engine::RunState::NotStarted:
            if (!engine->run(QStringLiteral("mainNas")))
                return false;
            break;
    }
    // Members are set only from here on, so a failed call leaves the widget as it was and can be
    // repeated.
    m_engine = engine;
    m_plugin = std::make_unique<NASFlutterPlugin>(engine->messenger());
    if (m_bridge)
        m_bridge->setPlugin(m_plugin.get());
    m_flutterViewController = new NASFlutterViewController(engine, this);
    layout()->addWidget(m_flutterViewController);
    return true;
}

bool NASSDKContentViewController::isPresented() const
{
    return isWindow() && isVisible();
}

QStackedWidget *NASSDKContentViewController::navigationController() const
{
    // Looks at the direct parent only; a view nested deeper inside a page gives null.
    return qobject_cast<QStackedWidget *>(parentWidget());
}
