#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class NetworkStateModel;

/**
 * The network-state widget: sits above the navigator, creates the module's one
 * NetworkStateModel and provides it to every page below. Also owns the one-button alert the
 * transfer managers use for their storage-full messages.
 */
class NetworkStateListener : public QWidget
{
    Q_OBJECT
public:
    using AppBuilder = std::function<QWidget *(QWidget *child)>;

    explicit NetworkStateListener(QWidget *child, QWidget *parent = nullptr);
    ~NetworkStateListener() override;

    // Wraps the child in the network-state widget and hands that to the inner builder.
    static AppBuilder init(AppBuilder builder);
    // The model of the widget that is up; null when none is.
    static NetworkStateModel *currentModel();
    // A one-button alert ("知道了") over the module's window; completes when it closes.
    static QCoro::Task<> alert(QString content, QString title);

    NetworkStateModel *model() const { return m_model; }

private:
    NetworkStateModel *m_model;
};
