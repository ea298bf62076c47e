/*
 * Builds the browser page widget and links the engine page, the view model and the script
 * channels. Engine load events pass through onLoadingChanged into the view model, whose changed()
 * runs render(), which sets the title, cover and failure view from the model's state. A script
 * message travels from the injected shim over the port to onMessage and on to its channel; scripts
 * the channels run go back through runScript, and both directions check the origin of the page
 * loaded at that moment. The channels are set up before the first load, so that the first document
 * already has them.
 */
#include "webview/common_web_view.h"

#include "webview/internal/script_channel_port.h"

#include <core/generated/l10n.h>
#include <jsbridge/bridge_binding_proxy.h>
#include <jsbridge/javascript_channels_injection.h>
#include <vmodel/web_view_vmodel.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/page/common_network_widget.h>
#include <widget/permission/permission_proxy.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>
#include <platform/file_picker/file_picker.h>
#include <platform/platform_os.h>

#include <QCoroFuture>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPromise>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace WidgetStyle;

namespace {
constexpr quint32 kBackground = 0xFFF5F7F9;

// Chromium's codes for a connection that could not be made at all.
bool isConnectFailure(int code)
{
    return code == -102 || code == -104 || code == -109 || code == -15;
}

// Translates an engine report into the view model's error. The type reaches the log through
// toString(), but showsErrorView() does not read it, so the mapping does not decide whether the
// failure view appears. isForMainFrame keeps its default of true.
WebResourceError errorOf(const QWebEngineLoadingInfo &info)
{
    WebResourceError error;
    error.code = info.errorCode();
    error.description = info.errorString();
    if (platform::Platform::isIOS()) {
        // The iOS web view types only failures of its own engine; a refused or dropped
        // connection, a time-out or a bad certificate come without a type and show the view.
        error.type = info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain ? WebErrorType::unknown
                                                                                      : WebErrorType::none;
        return error;
    }
    switch (info.errorDomain()) {
        case QWebEngineLoadingInfo::ConnectionErrorDomain:
            // Connection codes are sorted in two steps: those of isConnectFailure() become
            // connect, -7 and -118 become timeout, and the rest of this domain, such as -101,
            // falls through to io.
            error.type = isConnectFailure(info.errorCode())                   ? WebErrorType::connect
                         : info.errorCode() == -7 || info.errorCode() == -118 ? WebErrorType::timeout
                                                                              : WebErrorType::io;
            break;
        case QWebEngineLoadingInfo::DnsErrorDomain:
            error.type = WebErrorType::hostLookup;
            break;
        case QWebEngineLoadingInfo::CertificateErrorDomain:
            error.type = WebErrorType::failedSslHandshake;
            break;
        case QWebEngineLoadingInfo::HttpErrorDomain:
        case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        case QWebEngineLoadingInfo::FtpErrorDomain:
            error.type = WebErrorType::io;
            break;
        case QWebEngineLoadingInfo::InternalErrorDomain:
            error.type = WebErrorType::unknown;
            break;
        case QWebEngineLoadingInfo::NoErrorDomain:
            error.type = WebErrorType::none;
            break;
    }
    return error;
}

// Defines each channel as window.<name>.postMessage(text) and forwards the texts over the web
// channel once it is up; messages posted before that wait in order.
QString channelShim(const QStringList &names)
{
    // The library has to precede the shim in the same source, because the shim constructs a
    // QWebChannel from it.
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (library.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(library.readAll());
    // Written as a JSON array, the names form a valid script literal with their quotes escaped:
    // the names a and b become ["a","b"], on which the shim calls forEach.
    const QString list =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
    // The window objects exist at once, while the port arrives later in a callback. Until then
    // messages are queued as name and text pairs, then sent in the order they were posted. The
    // flag on window keeps a second run in the same document from replacing the objects and losing
    // that queue.
    source += QStringLiteral(R"JS(
;(function () {
  if (window.__nasChannels) return;
  var pending = [];
  var port = null;
  window.__nasChannels = true;
  %1.forEach(function (name) {
    window[name] = {
      postMessage: function (message) {
        var text = String(message);
        if (port) port.postMessage(name, text); else pending.push([name, text]);
      }
    };
  });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    port = channel.objects.nasPort;
    pending.forEach(function (p) { port.postMessage(p[0], p[1]); });
    pending = [];
  });
})();
)JS")
                  .arg(list);
    return source;
}

// Toasts know only three heights, so left and right variants collapse into their row: topLeft
// becomes top and bottomRight becomes bottom. An absent gravity counts as center, and a snackbar
// goes to the bottom.
CommonToast::Position toastPosition(std::optional<ToastGravity> gravity)
{
    switch (gravity.value_or(ToastGravity::center)) {
        case ToastGravity::top:
        case ToastGravity::topLeft:
        case ToastGravity::topRight:
            return CommonToast::Position::top;
        case ToastGravity::bottom:
        case ToastGravity::bottomLeft:
        case ToastGravity::bottomRight:
        case ToastGravity::snackbar:
            return CommonToast::Position::bottom;
        case ToastGravity::center:
        case ToastGravity::centerLeft:
        case ToastGravity::centerRight:
            break;
    }
    return CommonToast::Position::center;
}
}  // namespace

CommonWebView::CommonWebView(QString url, std::optional<QString> title, std::optional<JavascriptOpts> opts,
                             Delegate delegate, QWidget *parent)
    : QWidget(parent), m_url(std::move(url)), m_model(new WebViewVModel(std::move(title), this))
{
    setObjectName(QStringLiteral("commonWebView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#commonWebView{background:white;}"));
    const JavascriptOpts options = opts.value_or(JavascriptOpts{});
    m_origins = options.origins;
    m_login = options.login;
    // Without a list of its own, the page answers only the origin it was opened with. An address
    // without a host adds an empty entry here, which isAllowedOrigin() never matches.
    if (m_origins.isEmpty())
        m_origins << WebViewVModel::originOf(QUrl(m_url));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("webViewBar"));
    bar->setFixedHeight(44_h);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("webViewBack"));
    back->setFixedSize(95_w, 44_h);
    back->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
    // A tool button centres its icon: the arrow is a label at the left of the leading area instead.
    auto *backRow = new QHBoxLayout(back);
    backRow->setContentsMargins(17_w, 10_h, 10_w, 10_h);
    auto *arrow = new QLabel(back);
    arrow->setObjectName(QStringLiteral("webViewBackArrow"));
    // Clicks on the arrow go through to the button beneath, whose clicked signal runs goBack.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrow->setFixedSize(18_w, 18_w);
    arrow->setPixmap(PackageAssetImage(QStringLiteral("assets/images/ic_appbar_back.png")).pixmap(QSize(18_w, 18_w)));
    backRow->addWidget(arrow, 0, Qt::AlignLeft | Qt::AlignVCenter);
    backRow->addStretch(1);
    connect(back, &QToolButton::clicked, this, &CommonWebView::goBack);
    barRow->addWidget(back, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("webViewTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(makeFont(17_sp, 500));
    m_title->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFF222222)));
    // A label normally asks for room for its whole text. This minimum lets the layout shrink it
    // below that, and render() then shortens the title to the width it got.
    m_title->setMinimumWidth(1);
    barRow->addWidget(m_title, 1);
    // As wide as the back button on the other side, which keeps the title centred in the whole
    // bar; change both widths together.
    barRow->addSpacing(95_w);
    column->addWidget(bar);

    m_body = new QWidget(this);
    auto *stack = new QGridLayout(m_body);
    stack->setContentsMargins(0, 0, 0, 0);
    // Parented to this widget, so the page still exists while the destructor body runs and hands
    // it to onDispose.
    m_page = new CommonWebPage(std::move(delegate), this);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, options.enabled);
    m_view = new QWebEngineView(m_body);
    m_view->setObjectName(QStringLiteral("webViewBrowser"));
    m_view->setPage(m_page);
    stack->addWidget(m_view, 0, 0);
    m_cover = new QWidget(m_body);
    m_cover->setObjectName(QStringLiteral("webViewCover"));
    m_cover->setAttribute(Qt::WA_StyledBackground);
    m_cover->setStyleSheet(QStringLiteral("#webViewCover{background:%1;}").arg(css(kBackground)));
    // View and cover share one grid cell, and the failure view joins them later in render().
    // Stacking order alone decides which one is seen.
    stack->addWidget(m_cover, 0, 0);
    column->addWidget(m_body, 1);

    connect(m_page, &QWebEnginePage::loadingChanged, this, &CommonWebView::onLoadingChanged);
    // The model has to know of a refusal before the engine reports the stop, or onLoadStopped
    // would take it for a lost connection and show the failure view.
    connect(m_page, &CommonWebPage::navigationRefused, m_model, &WebViewVModel::onNavigationRefused);
    connect(m_model, &WebViewVModel::changed, this, &CommonWebView::render);
    // When scripts are off or no channels were given, m_injection stays null, which is why
    // onMessage and the destructor test it.
    if (options.enabled && options.channels)
        buildChannels(options);
    // No changed() has fired yet, so the initial title and the cover are put in place by this
    // direct call.
    render();
    // Comes last, once the signals are connected and the shim is registered, so that the first
    // load is seen from its start.
    m_page->load(QUrl(m_url));
}

CommonWebView::~CommonWebView()
{
    // The child objects are deleted only after this body, by the base class destructor, so the
    // injection can still work on a live page here.
    if (m_injection)
        m_injection->onDispose(m_page);
    // The overlay of a load still under way goes with the page.
    if (m_model->loadState() == LoadState::loading)
        CustomLoading::dismiss();
}

// Connects the channels to the page: collects their names, opens the port, registers the shim and
// binds the injection. The caller must make sure opts.channels is set, since it is dereferenced
// unchecked.
void CommonWebView::buildChannels(const JavascriptOpts &opts)
{
    m_injection = BridgeBindingProxy::shared().prepareChannels(*opts.channels);
    QStringList names;
    for (const auto &channel : m_injection->channels()) {
        // Two channels of the same name share one window object, so a name is listed once.
        if (!names.contains(channel->name()))
            names << channel->name();
    }
    // Without names the page gets no port, web channel or shim, and onBind is not called;
    // m_injection remains set for the destructor.
    if (names.isEmpty())
        return;
    m_port = new ScriptChannelPort(this);
    m_channel = new QWebChannel(this);
    // The shim looks the port up as channel.objects.nasPort, so the two names must stay the same.
    m_channel->registerObject(QStringLiteral("nasPort"), m_port);
    // The web channel's transport object exists only in the script world named here. The shim and
    // runScript use the same main world, where the page's own scripts see the window objects.
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    connect(m_port, &ScriptChannelPort::messageReceived, this, &CommonWebView::onMessage);

    QWebEngineScript shim;
    shim.setName(QStringLiteral("nasScriptChannels"));
    // Runs before the page's own scripts, so they can post messages from their first line.
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    // Sub-frames get no channel objects. This fits the check in onMessage, which looks at the
    // address of the main frame only.
    shim.setRunsOnSubFrames(false);
    shim.setSourceCode(channelShim(names));
    m_page->scripts().insert(shim);

    QPointer<CommonWebView> self(this);
    // A channel may run a script after this widget has closed, so the callback holds a QPointer
    // instead of this. The lambda is no coroutine itself: it passes pointer and script by value
    // into runScriptOn, whose frame keeps them across the wait.
    const BaseChannel::JsCallback run = [self](QString script) { return runScriptOn(self, std::move(script)); };
    m_injection->onBind(m_page, run, this);
}

QCoro::Task<QVariant> CommonWebView::runScriptOn(QPointer<CommonWebView> page, QString script)
{
    // A page already gone answers with an invalid QVariant, the same value runScript gives for a
    // dropped reply.
    if (!page)
        co_return QVariant();
    co_return co_await page->runScript(std::move(script));
}

// Takes a message from the port and hands it to the channel of that name. An unknown name is
// ignored without a signal; a known one ends in exactly one of the two signals, refused or
// accepted.
void CommonWebView::onMessage(const QString &channel, const QString &message)
{
    BaseChannel *target = m_injection ? m_injection->channel(channel) : nullptr;
    if (!target)
        return;
    // Checked for each message against the current address, because the page can navigate after
    // the channels were bound. If only the https origin of a host is listed, its http page is
    // refused, since scheme and port both differ.
    if (!WebViewVModel::isAllowedOrigin(m_page->url(), m_origins)) {
        jsPrint(QStringLiteral("message to ") + channel + QStringLiteral(" from a page outside its origins dropped: ") +
                WebViewVModel::originOf(m_page->url()));
        emit channelMessageRefused(channel);
        return;
    }
    emit channelMessageAccepted(channel);
    target->call(message);
}

QCoro::Task<QVariant> CommonWebView::runScript(QString script)
{
    // The page may have moved on since the message came: a reply goes only to a page of the
    // channel's origins.
    if (!WebViewVModel::isAllowedOrigin(m_page->url(), m_origins)) {
        jsPrint(QStringLiteral("reply dropped: the page is outside the channel's origins"));
        co_return QVariant();
    }
    // Both callbacks below share the promise and the result, and either may outlive this
    // coroutine's frame, hence the shared pointers.
    auto promise = std::make_shared<QPromise<void>>();
    auto result = std::make_shared<QVariant>();
    promise->start();
    const QFuture<void> done = promise->future();
    m_page->runJavaScript(script, QWebEngineScript::MainWorld, [promise, result](const QVariant &value) {
        *result = value;
        // The answer and the page's destruction can both arrive, so each side finishes the promise
        // only if the other has not.
        if (!promise->future().isFinished())
            promise->finish();
    });
    // If the page is destroyed before the engine answers, this ends the wait, which could
    // otherwise hang; the caller then gets an invalid QVariant.
    QObject::connect(m_page, &QObject::destroyed, [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    });
    // The widget may be gone when this resumes, so the code after it must use only locals, never
    // members.
    co_await done;
    co_return *result;
}

void CommonWebView::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            CustomLoading::show(std::nullopt, true, true);
            m_model->onPageStarted(info.url(), m_page->title());
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            CustomLoading::dismiss();
            m_model->onPageFinished(info.url(), m_page->title());
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            // A connection dropped after the answer began ends here, not as a failure.
            CustomLoading::dismiss();
            // Only a lost load is remembered for retry. After a refused one m_failedUrl keeps its
            // earlier value, and the error built here goes unused.
            if (m_model->onLoadStopped(info.url(), m_page->title(), errorOf(info)) == StoppedLoad::lost)
                m_failedUrl = info.url();
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            m_failedUrl = info.url();
            // Must precede onPageFinished below, which turns a recorded error into the error state
            // and would otherwise report success.
            m_model->onLoadError(errorOf(info));
            CustomLoading::dismiss();
            m_model->onPageFinished(info.url(), m_page->title());
            break;
    }
}

// Brings the widgets in line with the model. It runs on every changed(), on each resize and once
// from the constructor, so it has to bear repeated calls with nothing new.
void CommonWebView::render()
{
    // Read by the demo host, which waits for a loaded page before it takes a screenshot.
    setProperty("pageLoaded", m_model->loadState() == LoadState::success || m_model->loadState() == LoadState::error);
    m_cover->setVisible(!m_model->pageStarted());
    // isVisible() is also false while a parent is hidden, as during construction. The cover still
    // lies above the view then, because it was created after it.
    if (m_cover->isVisible())
        m_cover->raise();
    const QString title = m_model->title().value_or(QString());
    m_title->setToolTip(title);
    // The text is cut for the present width, so a resize needs a new render. The full title stays
    // available in the tooltip and the fullText property.
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, std::max(1, m_title->width())));
    m_title->setProperty("fullText", title);
    if (m_model->showsErrorView()) {
        // The view is built, and the error logged, once per appearance; further renders during the
        // same failure only show and raise it.
        if (!m_error) {
            jsPrint(QStringLiteral(">>> webResourceError: ") + m_model->lastError()->toString());
            m_error = new CommonNetworkWidget(
                QStringLiteral("您的网络走丢了~"), [this] { retry(); }, true, m_body);
            m_error->setObjectName(QStringLiteral("webViewError"));
            m_error->setAttribute(Qt::WA_StyledBackground);
            m_error->setStyleSheet(QStringLiteral("#webViewError{background:white;}"));
            // The cast relies on the constructor having given m_body a QGridLayout.
            static_cast<QGridLayout *>(m_body->layout())->addWidget(m_error, 0, 0);
        }
        m_error->show();
        m_error->raise();
    } else if (m_error) {
        m_error->hide();
        // Deletion waits for the event loop, so the view is hidden first. Clearing the pointer
        // makes the next failure build a new view with its own callback and log line.
        m_error->deleteLater();
        m_error = nullptr;
    }
}

void CommonWebView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize changes nothing in the model, so no changed() would come to shorten the title anew.
    render();
}

// Runs from the failure view's callback. That view stays up until the engine reports the new start
// and onPageStarted clears the error. A stale m_failedUrl does no harm here, because the failures
// that bring up the view set it anew.
void CommonWebView::retry()
{
    CustomLoading::show(std::nullopt, true, true);
    // A failed first load committed nothing a plain reload could repeat: load its address again.
    m_page->load(m_failedUrl.isValid() ? m_failedUrl : m_page->url());
}

void CommonWebView::goBack()
{
    if (m_page->history()->canGoBack()) {
        m_page->history()->back();
        return;
    }
    navigateBack(QVariant(true));
}

QCoro::Task<std::optional<bool>> CommonWebView::showToast(QString msg, std::optional<quint32> backgroundColor,
                                                          std::optional<int> duration,
                                                          std::optional<ToastGravity> gravity,
                                                          std::optional<quint32> textColor)
{
    CommonToast::Style style;
    style.position = toastPosition(gravity);
    style.background = backgroundColor;
    style.text = textColor;
    // Seconds as given, one when absent; a short toast below one second.
    const int seconds = std::max(1, duration.value_or(1));
    // The toast takes milliseconds: 3 gives 3000, while an absent duration, 0 or a negative one
    // gives 1000.
    co_return CommonToast::show(msg, seconds * 1000, style);
}

// Opens the NAS file selector as a route and waits for its result. The opts travel inside the
// bundle as a QVariant, and without a navigator the answer is nullopt at once.
QCoro::Task<std::optional<QList<NasFile>>> CommonWebView::openImageSelector(ImageSelectOpts opts)
{
    kit::Navigator *navigator = Global::navigatorKey().currentState();
    if (!navigator)
        co_return std::nullopt;
    FileSelectBundle bundle;
    bundle.action = FileSelectAction::imageSelect;
    bundle.data = QVariant::fromValue(opts);
    bundle.directory = QStringLiteral("/");
    const QVariant result =
        co_await navigator->pushNamedForResult(QStringLiteral("/file/selector"), QVariant::fromValue(bundle));
    // A selector closed with anything but a file list, including no value, counts as no answer. An
    // empty list does pass, so callers can tell it from nullopt.
    if (result.userType() != qMetaTypeId<QList<NasFile>>())
        co_return std::nullopt;
    co_return result.value<QList<NasFile>>();
}

// Picks images from the phone once the permission is granted. A denied permission and a picker
// that returns nothing both give an empty list, so the caller cannot tell them apart.
QCoro::Task<QList<platform::PlatformFile>> CommonWebView::openLocalImageSelector(ImageSelectOpts opts)
{
    const bool allowed =
        co_await PermissionProxy::instance().checkUploadPermission(PermissionProxy::PickingType::image);
    if (!allowed)
        co_return {};
    platform::FilePicker::Request request;
    request.type = platform::FilePicker::Type::image;
    request.allowMultiple = true;
    request.allowCompression = true;
    // The limit is handed on as the caller gave it, without a range check here.
    request.maxCount = opts.maxLimit;
    request.locale = S::defaultLocale();
    const std::optional<QList<platform::PlatformFile>> picked = co_await platform::FilePicker::pickFiles(request);
    co_return picked.value_or(QList<platform::PlatformFile>{});
}
