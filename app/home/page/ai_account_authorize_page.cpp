/*
 * Hosts a web view and watches its loads to notice when the sign-in has reached its end address.
 * onLoadingChanged() then announces the result once and closes the page through the navigator. The
 * builder wraps the page so that a back request goes to the web view's history.
 */
#include "home/page/ai_account_authorize_page.h"

#include <home_data/controller/ai_account_authorize_vmodel.h>

#include <webview/common_web_view.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/window_mx.h>

#include <kit/navigator.h>
#include <kit/ready_task.h>

#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

AiAccountAuthorizePage::AiAccountAuthorizePage(QString url, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aiAccountAuthorizePage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_web = new CommonWebView(std::move(url), std::nullopt, std::nullopt, {}, this);
    column->addWidget(m_web);
    connect(m_web->webView()->page(), &QWebEnginePage::loadingChanged, this, &AiAccountAuthorizePage::onLoadingChanged);
}

void AiAccountAuthorizePage::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    if (m_finished || info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        return;
    // A load that ended, even with an error, on the album's mobile page ends the sign-in.
    // After a redirect the load names the address asked for; the page has the one it ended on.
    if (!AiAccountAuthorizeVModel::isSuccessAddress(info.url()) &&
        !AiAccountAuthorizeVModel::isSuccessAddress(m_web->webView()->page()->url()))
        return;
    // Set before the signal and the pop, so later loads, or one ending during these calls, do not
    // report the sign-in again.
    m_finished = true;
    CustomLoading::dismiss();
    emit signInFinished();
    kit::Navigator *navigator = Global::currentState();
    if (!navigator)
        return;
    QWidget *top = navigator->currentRoute().page;
    // The route may hold a wrapper around this page, hence the ancestor test. If another page is
    // on top, nothing is popped, as that would close the wrong one.
    if (top && (top == this || top->isAncestorOf(this)))
        navigator->maybePop(QString::fromLatin1(kSuccess));
}

QWidget *buildAiAccountAuthorizePage(QString url)
{
    auto *page = new AiAccountAuthorizePage(std::move(url));
    // The callback may outlive the web view; the guarded pointer then reads as null and the step
    // back is skipped.
    QPointer<CommonWebView> web(page->webView());
    return wrapWillPopScope(page, [web] {
        if (web)
            web->goBack();
        return kit::readyTask(std::optional<bool>(false));
    });
}
