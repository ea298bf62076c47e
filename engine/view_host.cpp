#include "engine/view_host.h"

#include "engine/engine.h"

#include <QVBoxLayout>

namespace engine {

// Defined here, not with the rest of Engine, so that the engine's core builds without widgets.
ViewHost *Engine::viewHost() const
{
    if (!m_view)
        m_view = new ViewHost();
    return static_cast<ViewHost *>(m_view.data());
}

ViewHost::ViewHost(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("engineViewHost"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void ViewHost::setRootWidget(QWidget *root)
{
    if (m_root == root)
        return;
    if (m_root)
        m_root->deleteLater();
    m_root = root;
    if (root) {
        layout()->addWidget(root);
        root->show();
    }
    emit rootWidgetChanged(root);
}

} // namespace engine
