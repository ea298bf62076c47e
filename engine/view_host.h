#pragma once

#include "engine/engine_export.h"

#include <QPointer>
#include <QWidget>

namespace engine {

// The engine's view: the widget a host embeds; the module's root widget fills it.
class NAS_ENGINE_EXPORT ViewHost : public QWidget
{
    Q_OBJECT
public:
    explicit ViewHost(QWidget *parent = nullptr);

    // Takes ownership; a previous root widget is deleted.
    void setRootWidget(QWidget *root);
    QWidget *rootWidget() const { return m_root; }

signals:
    void rootWidgetChanged(QWidget *root);

private:
    QPointer<QWidget> m_root;
};

} // namespace engine
