#pragma once

#include <QWebEnginePage>

#include <functional>
#include <optional>

/**
 * The browser page behind the module's web views: each navigation is logged, offered to the
 * caller's hook, and otherwise loads only at an http or https address. Engine error pages are
 * off, so a failed load shows the module's own view.
 */
class CommonWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // The caller's hook: true when it dealt with the address and it must not load.
    using Delegate = std::function<std::optional<bool>(QWebEnginePage *controller, const QUrl &url)>;

    explicit CommonWebPage(Delegate delegate = {}, QObject *parent = nullptr);

signals:
    // A main-frame navigation that a hook took or the scheme rule refused; the engine reports
    // its load as stopped next.
    void navigationRefused(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    Delegate m_delegate;
};
