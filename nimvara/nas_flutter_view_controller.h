#pragma once

#include "nimvara/nimvara_export.h"

#include <QPointer>
#include <QWidget>

namespace engine {
class Engine;
}

// Holds the engine's view inside the SDK's content view. Route requests from outside are only
// logged: the module changes routes through its own navigation.
class NAS_NIMVARA_EXPORT NASFlutterViewController : public QWidget
{
    Q_OBJECT
public:
    explicit NASFlutterViewController(engine::Engine *engine, QWidget *parent = nullptr);
    ~NASFlutterViewController() override;

    void popRoute();
    void pushRoute(const QString &route);
};
