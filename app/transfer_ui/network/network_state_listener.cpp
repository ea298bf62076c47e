/*
 * Wraps the application's widget tree in a layer that owns the network model, and makes that model
 * reachable both through the provider scope and through a static weak pointer. init() fits the
 * layer into the builder chain, and alert() shows a notice that can be awaited.
 */
#include "transfer_ui/network/network_state_listener.h"

#include "transfer_ui/network/network_state_model.h"

#include <kit/provider.h>
#include <widget/dialog/common_alert_widget.h>
#include <widget/dialog/dialog_route.h>

#include <QVBoxLayout>

namespace {
QPointer<NetworkStateListener> &current()
{
    static QPointer<NetworkStateListener> s_current;
    return s_current;
}
}  // namespace

NetworkStateListener::NetworkStateListener(QWidget *child, QWidget *parent)
    : QWidget(parent), m_model(new NetworkStateModel(this))
{
    setObjectName(QStringLiteral("networkStateWidget"));
    kit::ProviderScope::install(this)->provideValue<NetworkStateModel>(m_model);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    // The newest listener takes the slot. QPointer empties it when that listener is destroyed,
    // after which currentModel() returns null.
    current() = this;
}

NetworkStateListener::~NetworkStateListener() = default;

NetworkStateListener::AppBuilder NetworkStateListener::init(AppBuilder builder)
{
    return [builder](QWidget *child) -> QWidget * {
        auto *wrapped = new NetworkStateListener(child);
        QWidget *built = builder ? builder(wrapped) : nullptr;
        // With no inner builder, or one that returns null, the wrapped child itself is used, so
        // the tree is not lost.
        return built ? built : wrapped;
    };
}

NetworkStateModel *NetworkStateListener::currentModel()
{
    return current() ? current()->m_model : nullptr;
}

QCoro::Task<> NetworkStateListener::alert(QString content, QString title)
{
    QPointer<DialogRoute> route =
        DialogRoute::open(new CommonAlertWidget(title, content, QStringLiteral("知道了")), DialogRoute::Options{});
    // With no route there is nothing to wait for, so the alert completes at once.
    if (!route)
        co_return;
    co_await route->result();
}
