#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The state of the web view's current load.
enum class LoadState { idle, loading, success, error };

// What kind of failure a load met, as far as the page needs to tell them apart.
enum class WebErrorType { none, connect, timeout, hostLookup, failedSslHandshake, badUrl, io, unknown };

struct WebResourceError
{
    int code = 0;
    QString description;
    WebErrorType type = WebErrorType::none;
    bool isForMainFrame = true;

    QString toString() const;
};

// Whether a navigation may load.
enum class NavigationDecision { navigate, prevent };

// What a load the engine reports as stopped, not failed, came to.
enum class StoppedLoad {
    refused,  // the page refused the navigation itself (another scheme, one a hook dealt with)
    lost,     // nothing here stopped it: the connection dropped once the answer had begun
};

/**
 * The rules of the in-app web page, kept apart from the browser engine: which addresses may load,
 * when the bar's title follows the document, the load state and when the network-failure view
 * shows, and which pages the script channels answer. changed() follows every change a page shows.
 */
class WebViewVModel : public QObject
{
    Q_OBJECT
public:
    explicit WebViewVModel(std::optional<QString> title, QObject *parent = nullptr);

    const std::optional<QString> &title() const { return m_title; }
    LoadState loadState() const { return m_loadState; }
    bool pageStarted() const { return m_pageStarted; }
    const std::optional<WebResourceError> &lastError() const { return m_lastError; }
    // Every failed or lost load shows the error view with its retry (a refused connection and a
    // failure of unknown kind too: the web view itself shows only a blank body).
    bool showsErrorView() const;

    // Only http and https addresses load; the rest are refused and logged.
    static NavigationDecision decideNavigation(const QUrl &url);
    // "scheme://host:port" in lower case with the scheme's default port filled in; "" when the
    // address has no host (files, data and script addresses have no origin a channel answers).
    static QString originOf(const QUrl &url);
    static bool isAllowedOrigin(const QUrl &url, const QStringList &origins);
    // A document title replaces the bar's when it is present and is not itself an address.
    static bool isShownTitle(const QString &documentTitle);

    void onPageStarted(const QUrl &url, const QString &documentTitle);
    void onPageFinished(const QUrl &url, const QString &documentTitle);
    void onLoadError(const WebResourceError &error);
    // The page refused a main-frame navigation to url; the engine then reports its load stopped.
    void onNavigationRefused(const QUrl &url);
    // The engine stopped the load of url. The stop of a refused navigation ends the load quietly;
    // any other stop is a load lost on the way and fails as a dropped connection does.
    StoppedLoad onLoadStopped(const QUrl &url, const QString &documentTitle, const WebResourceError &error);
    void updateTitle(const QString &documentTitle);

signals:
    void changed();

private:
    std::optional<QString> m_title;
    LoadState m_loadState = LoadState::idle;
    std::optional<WebResourceError> m_lastError;
    // The last navigation the page refused, until the engine reports its stop.
    std::optional<QUrl> m_refused;
    bool m_pageStarted = false;
};
