#pragma once

#include "webview/internal/common_web_page.h"
#include "webview/internal/javascript_opts.h"
#include <jsbridge/action_ex.h>

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class CommonNetworkWidget;
class JavascriptChannelsInjection;
class QLabel;
class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEngineView;
class ScriptChannelPort;
class WebViewVModel;

/**
 * The module's in-app browser page: a title bar whose title follows the document, the web view,
 * a cover until the first page starts, the loading overlay while a page loads and the network
 * failure view with retry. Only http and https addresses load. It hosts the script channels it
 * was opened with and answers their actions (toast, NAS and phone image pickers); a channel
 * answers only pages of its origins, and a page navigated elsewhere gets nothing.
 * Object names: "commonWebView", "webViewBack", "webViewTitle", "webViewBrowser", "webViewCover",
 * "webViewError".
 */
class CommonWebView : public QWidget, public ActionEx
{
    Q_OBJECT
public:
    using Delegate = CommonWebPage::Delegate;

    CommonWebView(QString url, std::optional<QString> title = std::nullopt,
                  std::optional<JavascriptOpts> opts = std::nullopt, Delegate delegate = {}, QWidget *parent = nullptr);
    ~CommonWebView() override;

    QWebEngineView *webView() const { return m_view; }
    WebViewVModel *viewModel() const { return m_model; }
    JavascriptChannelsInjection *injection() const { return m_injection.get(); }
    const QStringList &origins() const { return m_origins; }

    // The back control: one step back in the page's history, or the page closes with true.
    void goBack();

    QCoro::Task<std::optional<bool>> showToast(QString msg, std::optional<quint32> backgroundColor,
                                               std::optional<int> duration, std::optional<ToastGravity> gravity,
                                               std::optional<quint32> textColor) override;
    QCoro::Task<std::optional<QList<NasFile>>> openImageSelector(ImageSelectOpts opts) override;
    QCoro::Task<QList<platform::PlatformFile>> openLocalImageSelector(ImageSelectOpts opts) override;
    QPointer<LoginState> login() const override { return m_login; }

signals:
    // A message a channel took in (after the origin check).
    void channelMessageAccepted(const QString &channel);
    // A message dropped because the page was not of the channel's origins.
    void channelMessageRefused(const QString &channel);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildChannels(const JavascriptOpts &opts);
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void onMessage(const QString &channel, const QString &message);
    void render();
    void retry();
    QCoro::Task<QVariant> runScript(QString script);
    static QCoro::Task<QVariant> runScriptOn(QPointer<CommonWebView> page, QString script);

    QString m_url;
    QStringList m_origins;
    QPointer<LoginState> m_login;
    // The address of the last load that failed; retry loads it again.
    QUrl m_failedUrl;
    WebViewVModel *m_model;
    CommonWebPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_cover = nullptr;
    QPointer<CommonNetworkWidget> m_error;
    QWidget *m_body = nullptr;
    QWebChannel *m_channel = nullptr;
    ScriptChannelPort *m_port = nullptr;
    std::unique_ptr<JavascriptChannelsInjection> m_injection;
};
