#pragma once

#include "nimvara/nas_flutter_view_controller.h"
#include "nimvara/nimvara_export.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace engine {
class Engine;
}
class NASBridge;
class NASFlutterPlugin;

/**
 * The widget a host shows to present the module: it sets the host protocol up on the engine and
 * embeds the engine's view. The host keeps the engine alive; the same engine stays in use once set.
 */
class NAS_NIMVARA_EXPORT NASSDKContentViewController : public QWidget
{
    Q_OBJECT
public:
    explicit NASSDKContentViewController(NASBridge *bridge, QWidget *parent = nullptr);
    ~NASSDKContentViewController() override;

    // True when the engine runs (it is started on its default entry function when it has not
    // been started yet) and the protocol and view are set up; true at once when already set.
    bool setupWithEngine(engine::Engine *engine);
    engine::Engine *engine() const;
    NASFlutterViewController *flutterViewController() const { return m_flutterViewController; }

    // Shown as a window of its own, as opposed to a page of the host's stack.
    bool isPresented() const;
    // The host's page stack this view sits in, if any.
    class QStackedWidget *navigationController() const;

private:
    QPointer<NASBridge> m_bridge;
    std::unique_ptr<NASFlutterPlugin> m_plugin;
    QPointer<engine::Engine> m_engine;
    QPointer<NASFlutterViewController> m_flutterViewController;
};
