#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class InitRouteRequest;
class QWidget;

/**
 * Keeps the one initial route the host asked for and opens it once: at once when a user is signed
 * in on iOS, otherwise after the signed-in home page's first frame. Taking the request empties the
 * store, so a request is applied at most once; a new one replaces a pending one. The loading
 * overlay is shown while the route is prepared and always dismissed when its action ends.
 */
class InitRouteParamStore : public QObject
{
    Q_OBJECT
public:
    static InitRouteParamStore &instance();

    // Starts taking the host's "set_init_route_params" requests (once, at start-up).
    void attachToHost();

    void setRequest(std::shared_ptr<InitRouteRequest> request);
    // The pending request, which leaves the store.
    std::shared_ptr<InitRouteRequest> takeRequest();
    bool hasRequest() const { return m_request != nullptr; }

    // Applies the pending request, if any: `start` runs first, the route action is started, and
    // `end` runs when the action has ended, normally or not. Completes once the action has been
    // started.
    QCoro::Task<void> handleRequest(std::function<void()> end, std::function<void()> start);
    // What the signed-in home page does on creation: handleRequest after its first frame, with
    // the loading overlay.
    void handleRequestAfterFirstFrame(QWidget *page);

signals:
    // A route action ended (tests and the demo wait on it).
    void routeActionEnded();

private:
    InitRouteParamStore() = default;
    void onHostRequest(std::shared_ptr<InitRouteRequest> request);
    QCoro::Task<void> routeAction(std::shared_ptr<InitRouteRequest> request);
    QCoro::Task<void> runAction(std::shared_ptr<InitRouteRequest> request, std::function<void()> end);

    std::shared_ptr<InitRouteRequest> m_request;
    bool m_attached = false;
};
