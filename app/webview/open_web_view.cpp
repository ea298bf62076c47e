/*
 * Puts web pages on the root navigator and reports how they closed. openWebView checks the address
 * and the navigator before it builds anything, so an early return leaves no orphan widget; then it
 * pushes the wrapped page and suspends until its pop delivers a result. buildWebViewPage ties the
 * system back to the page's history.
 */
#include "webview/open_web_view.h"

#include "webview/internal/nas_pc_introduce_page.h"

#include <jsbridge/base_flutter_call.h>
#include <vmodel/web_view_vmodel.h>
#include <widget/global.h>
#include <widget/route/right_to_left_router.h>
#include <widget/window_mx.h>

#include <kit/ready_task.h>

#include <QPointer>
#include <QUrl>

QCoro::Task<QVariant> openWebView(QWidget *context, QString url, std::optional<QString> title,
                                  std::optional<JavascriptOpts> opts, CommonWebView::Delegate delegate, bool replace)
{
    Q_UNUSED(context)
    if (WebViewVModel::decideNavigation(QUrl(url)) != NavigationDecision::navigate)
        co_return QVariant();
    QPointer<kit::Navigator> navigator = Global::navigatorKey().currentState();
    if (!navigator)
        co_return QVariant();
    QWidget *wrapped = buildWebViewPage(url, std::move(title), std::move(opts), std::move(delegate));
    if (replace) {
        jsPrint(QStringLiteral("exec pushReplacement"));
        // Popped before the push, so the new page takes the old one's place instead of lying above
        // it.
        navigator->pop();
    } else {
        jsPrint(QStringLiteral("exec push"));
    }
    const int id = navigator->push(wrapped, QStringLiteral("CommonWebView"));
    // An id of 0 counts as no page pushed. The navigator is tested again because the weak pointer
    // may have been cleared during the push.
    if (id == 0 || !navigator)
        co_return QVariant();
    co_return co_await navigator->waitForPop(id);
}

QWidget *buildWebViewPage(QString url, std::optional<QString> title, std::optional<JavascriptOpts> opts,
                          CommonWebView::Delegate delegate)
{
    auto *page = new CommonWebView(std::move(url), std::move(title), std::move(opts), std::move(delegate));
    QPointer<CommonWebView> web(page);
    // A system back steps back in the page's history first; with none left the page closes
    // itself with true.
    return wrapWillPopScope(page, [web] {
        if (web)
            web->goBack();
        // The answer is false in both cases, so closing is left to goBack.
        return kit::readyTask(std::optional<bool>(false));
    });
}

void openPcIntroducePage()
{
    if (kit::Navigator *navigator = Global::navigatorKey().currentState()) {
        RightToLeftRouter(new NasPCIntroducePage()).push(navigator, QStringLiteral("NasPCIntroducePage"));
    }
}
