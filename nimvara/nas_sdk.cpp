/*
 * Gives the host app one object through which it talks to the module. Calls that send something
 * check their arguments, build a request and hand it to the bridge, whose response comes back as a
 * code and message. Listener calls hand over requests that are not sent and wait for the module to
 * call. initWithAppKey needs the plug-ins registered first, and its first success sets the
 * initialised flag and installs the default listeners for dismissal, back button and links.
 */
#include "nimvara/nas_sdk.h"

#include "nimvara/nas_bridge.h"
#include "nimvara/nas_flutter_view_controller.h"
#include "nimvara/nas_log.h"
#include "nimvara/nas_request.h"
#include "nimvara/nas_response.h"
#include "nimvara/nas_sdk_content_view_controller.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QStackedWidget>
#include <QUrl>

namespace {

const QString kInvalidArguments = QStringLiteral("invalid arguments");

// The library's own answers go through the event loop too, never inside the host's call.
void completeLater(const NASSDK::Completion &completion, int code, const QString &message)
{
    if (!completion)
        return;
    // The lambda holds copies because the caller's references may be gone when the event loop runs
    // it. The shared instance is the context object, so the completion runs on that object's
    // thread.
    QMetaObject::invokeMethod(
        &NASSDK::sharedInstance(), [completion, code, message]() { completion(code, message); }, Qt::QueuedConnection);
}

// Adapts a host completion to the bridge's callback. An empty completion is accepted, and the
// response is then dropped.
std::function<void(std::shared_ptr<NASResponse>)> reportTo(NASSDK::Completion completion)
{
    return [completion = std::move(completion)](std::shared_ptr<NASResponse> response) {
        if (completion)
            completion(response->code, response->message);
    };
}

// Narrows a bridge callback to one response class. A code other than 200 or a response of another
// class ends here, without the listener being called or a reply being sent. The typed reference is
// valid only during the call, so a listener that answers later must keep its own copy of the reply
// block.
template <typename Response, typename F>
std::function<void(std::shared_ptr<NASResponse>)> whenAccepted(F onAccepted)
{
    return [onAccepted = std::move(onAccepted)](std::shared_ptr<NASResponse> response) {
        if (response->code != 200)
            return;
        if (auto typed = std::dynamic_pointer_cast<Response>(response))
            onAccepted(*typed);
    };
}

}  // namespace

// Created on first use and held by a plain pointer, so no static destructor runs at exit, when the
// application object may be gone. The constructor creates a widget, so the first call must come
// after QApplication exists.
NASSDK &NASSDK::sharedInstance()
{
    static NASSDK *sdk = new NASSDK();
    return *sdk;
}

// The bridge is declared before the view and so is ready when the view's constructor receives it.
// The bridge is a child of this object; the view gets no parent here and is tracked by a QPointer,
// so later uses must check it for null.
NASSDK::NASSDK() : m_bridge(new NASBridge(this)), m_sdkViewController(new NASSDKContentViewController(m_bridge)) {}

NASSDKContentViewController *NASSDK::contentViewController() const
{
    return m_sdkViewController;
}

// There is one slot: a second call replaces the first listener, and an empty function removes it.
void NASSDK::addContentViewControllerDismissedListener(std::function<void()> listener)
{
    m_sdkVCDismissedBlock = std::move(listener);
}

void NASSDK::initWithAppKey(const QString &appKey, engine::Engine *flutterEngine, Completion completion)
{
    // This test comes before the argument checks, so a repeated call reports 200 whatever key or
    // engine it brings, and neither is used.
    if (m_sdkInitialized) {
        completeLater(completion, 200, QString());
        return;
    }
    if (appKey.isEmpty() || !flutterEngine) {
        completeLater(completion, 4000, kInvalidArguments);
        return;
    }
    if (!m_flutterPluginsRegistered) {
        completeLater(completion, 3000, QStringLiteral("flutter plugins has not been registered"));
        return;
    }
    // A view that has already been destroyed is reported with the same code as an engine that
    // fails to start.
    if (!m_sdkViewController || !m_sdkViewController->setupWithEngine(flutterEngine)) {
        completeLater(completion, 3001, QStringLiteral("flutter engine run with exception"));
        return;
    }
    QPointer<NASSDK> self(this);
    m_bridge->handleRequest(std::make_shared<NASSDKInitRequest>(appKey),
                            [self, completion](std::shared_ptr<NASResponse> response) {
                                // Two calls made before the first answer both send a request.
                                // Testing the flag again here installs the built-in listeners
                                // once, while both completions still run.
                                if (self && response->code == 200 && !self->m_sdkInitialized) {
                                    self->m_sdkInitialized = true;
                                    self->installBuiltInListeners();
                                }
                                if (completion)
                                    completion(response->code, response->message);
                            });
}

void NASSDK::setAuthToken(const QString &token, int type, Completion completion)
{
    if (token.isEmpty()) {
        completeLater(completion, 4000, kInvalidArguments);
        return;
    }
    auto request = std::make_shared<NASAuthRequest>();
    request->token = token;
    request->authType = type;
    m_bridge->handleRequest(request, reportTo(std::move(completion)));
}

void NASSDK::authWithAccount(const QString &mobile, const QString &password, const QString &areaNo,
                             Completion completion)
{
    if (mobile.isEmpty() || password.isEmpty() || areaNo.isEmpty()) {
        completeLater(completion, 4000, kInvalidArguments);
        return;
    }
    auto request = std::make_shared<NASAuthRequest>();
    // Type 3 makes argumentsDic send mobile, password and area number in place of a token.
    request->authType = 3;
    request->mobile = mobile;
    request->pwd = password;
    request->areaNo = areaNo;
    m_bridge->handleRequest(request, reportTo(std::move(completion)));
}

void NASSDK::logoutWithCompletion(Completion completion)
{
    m_bridge->handleRequest(std::make_shared<NASLogoutRequest>(), reportTo(std::move(completion)));
}

// Sends the same method as setInitRouteParams, with the path fixed to the upload page.
void NASSDK::openFileUpload(const QVariantList &arguments, Completion completion)
{
    m_bridge->handleRequest(std::make_shared<NASSetInitRouteParamsRequest>(QStringLiteral("/file/selector"), arguments),
                            reportTo(std::move(completion)));
}

void NASSDK::setInitRouteParams(const QString &path, const QVariantList &arguments, Completion completion)
{
    m_bridge->handleRequest(std::make_shared<NASSetInitRouteParamsRequest>(path, arguments),
                            reportTo(std::move(completion)));
}

namespace {
template <typename Request>
std::shared_ptr<Request> listenerRequest()
{
    auto request = std::make_shared<Request>();
    // Must be cleared before the bridge gets the request, since the default marks it as one to
    // send.
    request->needSend = false;
    return request;
}
}  // namespace

void NASSDK::addTokenCodeRequestListener(std::function<void(TokenCodeReply)> listener)
{
    m_bridge->handleRequest(listenerRequest<NASTokenCodeRequest>(),
                            whenAccepted<NASTokenCodeResponse>([listener](const NASTokenCodeResponse &response) {
                                // The listener gets a copy of the block and may answer later;
                                // passing no value tells the module that there is no code.
                                if (listener)
                                    listener(response.responseBlock);
                            }));
}

void NASSDK::addVideoPlayRequestListener(std::function<void(QString, QString, VideoPlayReply)> listener)
{
    m_bridge->handleRequest(listenerRequest<NASVideoPlayRequest>(),
                            whenAccepted<NASVideoPlayResponse>([listener](const NASVideoPlayResponse &response) {
                                // The name goes before the URL. Both are QString, so the compiler
                                // would not notice a swap.
                                if (listener)
                                    listener(response.videoName, response.videoURL, response.responseBlock);
                            }));
}

void NASSDK::addFlutterShowBackButtonRequestListener(std::function<void(BoolReply)> listener)
{
    m_bridge->handleRequest(
        listenerRequest<NASShowBackButtonRequest>(),
        whenAccepted<NASShowBackButtonResponse>([listener](const NASShowBackButtonResponse &response) {
            if (listener)
                listener(response.responseBlock);
        }));
}

void NASSDK::addContainerVCDismissRequestListener(std::function<void()> listener)
{
    // The base class is enough for the cast, since a dismissal carries no fields to read. No reply
    // block is passed on, so the listener has no way to answer.
    m_bridge->handleRequest(listenerRequest<NASDismissRequest>(),
                            whenAccepted<NASResponse>([listener](const NASResponse &) {
                                if (listener)
                                    listener();
                            }));
}

void NASSDK::addOpenSchemaUrlRequestListener(std::function<void(QString, BoolReply)> listener)
{
    m_bridge->handleRequest(
        listenerRequest<NASOpenSchemaUrlRequest>(),
        whenAccepted<NASOpenSchemaUrlResponse>([listener](const NASOpenSchemaUrlResponse &response) {
            if (listener)
                listener(response.schemaUrl, response.responseBlock);
        }));
}

// Runs after the first successful initialisation and registers through the same public calls a
// host uses. The lambdas that touch the SDK hold it weakly, since they stay with the bridge and
// may run later.
void NASSDK::installBuiltInListeners()
{
    QPointer<NASSDK> self(this);
    addContainerVCDismissRequestListener([self]() {
        if (!self || !self->m_sdkViewController)
            return;
        NASSDKContentViewController *view = self->m_sdkViewController;
        // The way out depends on how the host showed the view: a presented view is closed, a page
        // in a stack is taken out, and a view placed elsewhere is only hidden.
        if (view->isPresented()) {
            view->close();
        } else if (QStackedWidget *stack = view->navigationController(); stack && stack->indexOf(view) >= 0) {
            const int index = stack->indexOf(view);
            // The page below is shown before the view is removed: with [home, view] the index is 1
            // and home, at 0, becomes current. At index 0 there is no page below, and the stack
            // picks the next one itself.
            if (index > 0)
                stack->setCurrentIndex(index - 1);
            stack->removeWidget(view);
            // removeWidget leaves the stack as the view's parent. Clearing the parent keeps the
            // view from being deleted with the stack, so that it can be shown again.
            view->setParent(nullptr);
        } else {
            view->hide();
        }
        // Comes last, so the host hears of the dismissal after the view has been closed, removed
        // or hidden.
        if (self->m_sdkVCDismissedBlock)
            self->m_sdkVCDismissedBlock();
    });
    addFlutterShowBackButtonRequestListener([self](BoolReply reply) {
        // Stays false when the SDK or its view is gone or the view is neither presented nor in a
        // stack; the module still gets an answer.
        bool show = false;
        if (self && self->m_sdkViewController) {
            NASSDKContentViewController *view = self->m_sdkViewController;
            if (view->isPresented()) {
                show = true;
            } else if (QStackedWidget *stack = view->navigationController(); stack && stack->indexOf(view) >= 0) {
                // A page at the bottom of the stack has nothing to go back to: [view] gives false,
                // [home, view] gives true.
                show = stack->widget(0) != view;
            }
        }
        if (reply)
            reply(show);
    });
    addOpenSchemaUrlRequestListener([](QString link, BoolReply reply) {
        const QUrl url(link);
        // The tests run left to right, so an empty or invalid link does not reach the desktop. The
        // result becomes 200 "success" or 4000 "failed" in the reply block.
        const bool opened = !link.isEmpty() && url.isValid() && QDesktopServices::openUrl(url);
        if (reply)
            reply(opened);
    });
}
