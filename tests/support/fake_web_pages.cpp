/*
 * Renders its fixed pages once, in the constructor, and registers them on a loopback server, so a
 * request for one only hands back ready bytes. These pages share one path: page() fills a common
 * HTML frame, a small lambda registers the GET route, and html() wraps the bytes as a response.
 * The redirect, hang and drop routes have handlers of their own, and the fallback answers what no
 * route takes. The addresses given out are built from this server's own, so they fit only this
 * instance.
 */
#include "tests/support/fake_web_pages.h"

namespace testsupport {

namespace {
QByteArray page(const QString &title, const QString &body, const QString &script = {})
{
    // One arg() call with all three values substitutes in a single pass, so a %1 inside the body
    // or the script stays as it is, where chained calls would fill it. The "100%" in the style is
    // left alone because no digit follows the percent sign. The values go in as they are, so they
    // must already be valid HTML and JavaScript.
    return QStringLiteral(
               "<!doctype html><html><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
               "<title>%1</title><style>body{font-family:sans-serif;margin:16px;color:#222;"
               "background:#fff}button{display:block;width:100%;margin:10px 0;padding:12px;"
               "font-size:16px;border:none;border-radius:8px;background:#109DFF;color:#fff}"
               "pre{white-space:pre-wrap;word-break:break-all;background:#F5F7F9;padding:8px;"
               "font-size:12px}</style></head><body>%2<script>%3</script></body></html>")
        .arg(title, body, script)
        .toUtf8();
}

FakeResponse html(const QByteArray &body)
{
    FakeResponse r;
    r.body = body;
    r.contentType = "text/html; charset=utf-8";
    return r;
}

// Needs a host that has defined nasPrintChannel by the time a button is pressed. A string goes out
// unchanged, so a test can post text that is not JSON, while anything else is serialised first.
// Replies are kept in order, and the last one is shown through textContent, which displays markup
// as plain text.
const char *kBridgeScript = R"JS(
window.replies = [];
window.injected = false;
window.alert = function () { window.injected = true; };
function onReply(text) {
  window.replies.push(text);
  document.getElementById('log').textContent = text;
}
function send(message) {
  nasPrintChannel.postMessage(typeof message === 'string' ? message : JSON.stringify(message));
}
)JS";
}  // namespace

// Plain http whatever the other services speak: the browser engine that shows these pages keeps
// its own trust, which a throw-away authority is not in.
FakeWebPages::FakeWebPages() : m_server(std::nullopt)
{
    // The body is copied into the handler, which has to outlive both this lambda and the
    // constructor.
    const auto serve = [this](const char *path, QByteArray body) {
        m_server.route(QStringLiteral("GET"), QString::fromLatin1(path),
                       [body](const RecordedRequest &) { return html(body); });
    };
    // Each button names onReply as its callback, the script function that records the answer.
    serve(kBridgePage,
          page(QStringLiteral("云冲印"),
               QStringLiteral("<h3>云冲印测试页</h3>"
                              "<button id=\"toast\" onclick=\"send({method:'nativeToast',data:{msg:'来自网页的提示'},"
                              "callback:'onReply'})\">原生提示</button>"
                              "<button id=\"nas\" onclick=\"send({method:'openImageSelector',data:{maxLimit:9},"
                              "callback:'onReply'})\">选择NAS图片</button>"
                              "<button id=\"local\" onclick=\"send({method:'openLocalImageSelector',data:{maxLimit:3},"
                              "callback:'onReply'})\">选择手机图片</button><pre id=\"log\"></pre>"),
               QString::fromLatin1(kBridgeScript)));
    serve(kPrintAgreement, page(QStringLiteral("印鸽服务使用协议"),
                                QStringLiteral("<h3>印鸽服务使用协议</h3><p>使用云冲印服务前请阅读本协议。</p>")));
    serve(kPrintPrivacy, page(QStringLiteral("印鸽隐私协议"),
                              QStringLiteral("<h3>印鸽隐私协议</h3><p>我们只为冲印订单使用您上传的照片。</p>")));
    serve(kLicense, page(QStringLiteral("Vantorix授权协议"),
                         QStringLiteral("<h3>授权协议</h3><p>本协议是您与服务提供方之间的约定。</p>")));
    serve(kPrivacy, page(QStringLiteral("Vantorix用户隐私政策"),
                         QStringLiteral("<h3>用户隐私政策</h3><p>我们如何收集和使用您的信息。</p>")));
    serve(kChild, page(QStringLiteral("Vantorix儿童隐私政策"),
                       QStringLiteral("<h3>儿童隐私政策</h3><p>我们如何保护儿童的个人信息。</p>")));
    serve(kShop, page(QStringLiteral("容量购买"),
                      QStringLiteral("<h3>扩容套餐</h3><p>1TB 扩容包</p><button>立即购买</button>")));
    serve(kQuickUse, page(QStringLiteral("极速使用"),
                          QStringLiteral("<h3>在电脑上使用</h3><p>1. 打开客户端 2. 挂载网络磁盘</p>")));
    // The album address is written into the button here, so the server must already know its port.
    // The inner arg() fills it in before page() sees the text.
    serve(kAlbumAuthorize, page(QStringLiteral("相册授权"),
                                QStringLiteral("<h3>授权智能相册</h3><p>授权后即可在相册中查看家庭存储里的照片。</p>"
                                               "<button id=\"agree\" onclick=\"location.href='%1'\">同意授权</button>")
                                    .arg(albumSuccessUrl())));
    serve(kAlbumSite, page(QStringLiteral("智能相册"), QStringLiteral("<h3>智能相册</h3><p>正在进入相册…</p>")));
    serve(kTitledByUrl, page(QStringLiteral("https://pages.example/title"), QStringLiteral("<p>标题是地址</p>")));
    serve(kSecond, page(QStringLiteral("第二页"), QStringLiteral("<p>第二页</p>")));
    m_server.route(QStringLiteral("GET"), QString::fromLatin1(kRedirect), [](const RecordedRequest &r) {
        const QString to = r.queryValue(QStringLiteral("to"));
        // A missing target and an empty one both end in 400, so a mistake in a test does not pass
        // for a redirect.
        if (to.isEmpty())
            return FakeResponse::json(R"({"error":"no target"})", 400);
        FakeResponse answer;
        answer.status = 302;
        answer.contentType = "text/plain";
        answer.headers.append({QByteArray("Location"), to.toUtf8()});
        return answer;
    });
    m_server.route(QStringLiteral("GET"), QString::fromLatin1(kHang), [](const RecordedRequest &) {
        FakeResponse r;
        r.hang = true;
        return r;
    });
    // The handler shares the flag instead of capturing this, and reads it on each request:
    // setDropping(false) changes the very next answer without the route being registered again.
    m_server.route(QStringLiteral("GET"), QString::fromLatin1(kDrop),
                   [dropping = m_dropping, back = page(QStringLiteral("网页已恢复"),
                                                       QStringLiteral("<p>网页已恢复</p>"))](const RecordedRequest &) {
                       if (!*dropping)
                           return html(back);
                       FakeResponse r;
                       r.dropConnection = true;
                       return r;
                   });
    // Routes exist for GET alone, so a POST lands here and gets 405 even when its path is a known
    // one such as kSecond.
    m_server.setFallback([](const RecordedRequest &r) {
        FakeResponse answer;
        answer.status = r.method == QLatin1String("GET") ? 404 : 405;
        answer.contentType = "text/plain";
        return answer;
    });
}

QString FakeWebPages::url(const QString &path) const
{
    return m_server.url(path);
}

QMap<QString, QString> FakeWebPages::agreementConfig() const
{
    return {{QStringLiteral("license"), url(kLicense)},
            {QStringLiteral("privacy_policy"), url(kPrivacy)},
            {QStringLiteral("child_license"), url(kChild)},
            {QStringLiteral("cloud_print_url"), url(kBridgePage) + QStringLiteral("?channel=demo")}};
}

// A browser keeps the part after "#" to itself, so the request it sends is for kAlbumSite, and
// that route answers it.
QString FakeWebPages::albumSuccessUrl() const
{
    return url(kAlbumSite) + QStringLiteral("#/mobile");
}

// The port is part of each value, so the list must come from the instance that will serve the
// pages.
QStringList FakeWebPages::environment() const
{
    return {QStringLiteral("NAS_ALBUM_SUCCESS_URL=") + albumSuccessUrl(),
            QStringLiteral("NAS_EXPAND_SHOP_URL=") + url(kShop),
            QStringLiteral("NAS_PC_INTRODUCE_URL=") + url(kQuickUse) + QStringLiteral("#/quickUse"),
            QStringLiteral("NAS_FAKE_PAGES=") + m_server.baseUrl().toString()};
}

}  // namespace testsupport
