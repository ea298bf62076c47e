#pragma once

#include "jsbridge/internal/base_channel.h"

#include <memory>
#include <vector>

class QObject;

/**
 * The channels made for one page, in the order of the names asked for. The page binds them to its
 * web view once the view exists and disposes them when it goes; the channels live as long as the
 * injection.
 */
class JavascriptChannelsInjection
{
public:
    explicit JavascriptChannelsInjection(std::vector<std::unique_ptr<BaseChannel>> channels);
    ~JavascriptChannelsInjection();

    const std::vector<std::unique_ptr<BaseChannel>> &channels() const { return m_channels; }
    BaseChannel *channel(const QString &name) const;

    // Unbinds what the controller had, then binds these channels to it and to the page.
    void onBind(QObject *controller, const BaseChannel::JsCallback &jsCallback, ActionEx *page);
    void onDispose(QObject *controller);

private:
    std::vector<std::unique_ptr<BaseChannel>> m_channels;
};
