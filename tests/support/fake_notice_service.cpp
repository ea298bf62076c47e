/*
 * Plays the notice, family account, album sign-in and picture endpoints on a FakeOperator's
 * control server. The constructor draws the pictures once and then registers the handlers. The
 * JSON handlers check the caller's token first, then the shape of the request, and only then read
 * the state under m_mutex and wrap it in an envelope. Setters swap that state under the same
 * mutex, so a test can change the answers between two requests.
 */
#include "tests/support/fake_notice_service.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace testsupport {

namespace {
QByteArray compact(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A QJsonDocument takes only an object or an array at its top, so a scalar is wrapped in a
    // one-element array and the brackets are cut off again: the string abc becomes ["abc"] and
    // leaves as "abc" with its quotes.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

FakeResponse ok(const QJsonValue &data)
{
    return FakeResponse::envelope(200, compact(data), QStringLiteral("ok"));
}

// The data part is the literal JSON null, and the reason travels in the message, so a failing test
// shows which rule was broken.
FakeResponse badRequest(const QString &why)
{
    return FakeResponse::envelope(400, "null", QStringLiteral("bad request: ") + why);
}

// toInteger() falls back to 0 for a number with a fraction, so 1.5 compares with 0 and fails while
// 2.0 passes. The type test comes first because the string "1" must not count as a number.
bool isInteger(const QJsonValue &v)
{
    return v.isDouble() && v.toDouble() == double(v.toInteger());
}

// A flat picture: a rounded tile in the colour with a white sun and hill.
QByteArray drawCover(QColor color)
{
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(color);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(QPointF(82, 36), 14, 14);
    // The outline starts in the lower left corner, curves up and over to the right edge and drops
    // to the lower right corner. fillPath closes it along the bottom.
    QPainterPath hill;
    hill.moveTo(0, 120);
    hill.cubicTo(30, 60, 60, 60, 120, 110);
    hill.lineTo(120, 120);
    p.fillPath(hill, QColor(255, 255, 255, 170));
    // Painting has to be finished before the image is encoded below.
    p.end();
    QByteArray bytes;
    // The buffer writes straight into bytes, so after save() the array holds the whole PNG.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
// The operator's round badge: a white house on its blue.
QByteArray drawAvatar()
{
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(QColor(0x10, 0x9D, 0xFF));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(60, 26), QPointF(96, 58), QPointF(24, 58)}));
    // The wall starts at y 56, two pixels above the roof's lower edge at 58, so no gap shows
    // between them.
    p.drawRoundedRect(QRectF(34, 56, 52, 38), 4, 4);
    // The door is painted in the background's colour over the white wall, which makes it look cut
    // out. It ends at y 94, level with the wall.
    p.setBrush(QColor(0x10, 0x9D, 0xFF));
    p.drawRoundedRect(QRectF(53, 70, 14, 24), 3, 3);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
}  // namespace

// The operator is kept by reference and has to outlive this object. m_base is set here once and
// not changed later, which is why coverUrl() reads it without the mutex.
FakeNoticeService::FakeNoticeService(FakeOperator &op) : m_op(op), m_base(op.control().baseUrl().toString())
{
    // The table is complete before the first route exists, so no handler can meet it half filled.
    m_covers.insert(QStringLiteral("blue"), drawCover(QColor(0x10, 0x9D, 0xFF)));
    m_covers.insert(QStringLiteral("green"), drawCover(QColor(0x2E, 0xC2, 0x7E)));
    m_covers.insert(QStringLiteral("orange"), drawCover(QColor(0xFF, 0x9F, 0x2E)));
    m_covers.insert(QStringLiteral("avatar"), drawAvatar());
    m_albumLoginUrl = m_base + QStringLiteral("/fake/album/login");
    FakeHttpServer &control = op.control();
    // The handlers capture this, so they are registered through the lifeline, which lets the
    // destructor detach them, and not on the server directly.
    m_lifeline.route(control, QStringLiteral("POST"), kNoticePath,
                     [this](const RecordedRequest &r) { return notice(r); });
    m_lifeline.route(control, QStringLiteral("GET"), kFamilyPath,
                     [this](const RecordedRequest &r) { return family(r); });
    m_lifeline.route(control, QStringLiteral("GET"), kAlbumLoginPath,
                     [this](const RecordedRequest &r) { return albumLogin(r); });
    m_lifeline.route(control, QStringLiteral("GET"), kCoverPrefix + QLatin1Char('*'),
                     [this](const RecordedRequest &r) { return cover(r); });
    // The web page the demo's first notice links to.
    m_lifeline.route(control, QStringLiteral("GET"), QStringLiteral("/fake/notice/page"), [](const RecordedRequest &) {
        FakeResponse page;
        page.contentType = "text/html; charset=utf-8";
        page.body = QStringLiteral(
                        "<!doctype html><html><head><meta charset=\"utf-8\"><title>新功能介绍</title></head>"
                        "<body><h2>照片着色与云冲印</h2><p>老照片一键着色，精选照片在线冲印。</p></body></html>")
                        .toUtf8();
        return page;
    });
}

FakeNoticeService::~FakeNoticeService()
{
    m_lifeline.close();
}

void FakeNoticeService::setNotices(QList<QJsonObject> notices)
{
    QMutexLocker lock(&m_mutex);
    m_notices = std::move(notices);
}

QList<QJsonObject> FakeNoticeService::notices() const
{
    QMutexLocker lock(&m_mutex);
    // The caller gets its own copy. Editing it changes no answer until it is handed back through
    // setNotices().
    return m_notices;
}

// Notice i is dated i hours before a fixed moment, so n1 gets 1718000000000 - 3600000 =
// 1717996400000 and a higher number is older. With n of 0 or less the list becomes empty.
void FakeNoticeService::putNumberedNotices(int n)
{
    QList<QJsonObject> list;
    const qint64 newest = 1718000000000;
    for (int i = 1; i <= n; ++i) {
        QJsonObject o{{QStringLiteral("id"), QStringLiteral("n%1").arg(i)},
                      {QStringLiteral("title"), QStringLiteral("通知 %1").arg(i)},
                      {QStringLiteral("created"), newest - qint64(i) * 3600000}};
        // For odd numbers the member is absent, not an empty string.
        if (i % 2 == 0)
            o.insert(QStringLiteral("message"), QStringLiteral("第 %1 条通知的内容").arg(i));
        list << o;
    }
    setNotices(list);
}

void FakeNoticeService::setFamilyAccounts(QJsonArray accounts)
{
    QMutexLocker lock(&m_mutex);
    m_family = std::move(accounts);
}

void FakeNoticeService::setAlbumLoginUrl(QString url)
{
    QMutexLocker lock(&m_mutex);
    m_albumLoginUrl = std::move(url);
}

QString FakeNoticeService::coverUrl(const QString &name) const
{
    return m_base + kCoverPrefix + name + QStringLiteral(".png");
}

void FakeNoticeService::seedDemo()
{
    // The LL suffix keeps the products in 64 bits: a day is 86400000 ms, and the 30 days used
    // below come to 2592000000, more than a 32-bit int holds.
    const qint64 day = 24LL * 3600 * 1000;
    const qint64 now = 1765670400000;  // 2025-12-14
    QList<QJsonObject> list;
    // The page address is itself a query value of the link, so it is percent-encoded, with ":"
    // sent as %3A and "/" as %2F.
    list << QJsonObject{{QStringLiteral("id"), QStringLiteral("demo-1")},
                        {QStringLiteral("title"), QStringLiteral("家庭存储新版上线：照片着色与云冲印")},
                        {QStringLiteral("message"), QStringLiteral("点击查看新功能介绍")},
                        {QStringLiteral("cover"), coverUrl(QStringLiteral("blue"))},
                        {QStringLiteral("linkTo"),
                         QStringLiteral("openNas://openH5?redirectURL=") +
                             QString::fromUtf8(QUrl::toPercentEncoding(m_base + QStringLiteral("/fake/notice/page")))},
                        {QStringLiteral("created"), now - day}};
    list << QJsonObject{{QStringLiteral("id"), QStringLiteral("demo-2")},
                        {QStringLiteral("title"),
                         QStringLiteral("系统维护通知：本周六凌晨零点至六点期间，家庭存储服务将进行例行升级维护，"
                                        "届时上传、下载与相册备份功能将暂停使用，请提前安排")},
                        {QStringLiteral("message"),
                         QStringLiteral("维护期间已上传的文件不受影响，维护完成后备份将自动继续，无需重新设置，"
                                        "给您带来的不便敬请谅解")},
                        {QStringLiteral("cover"), coverUrl(QStringLiteral("orange"))},
                        {QStringLiteral("created"), now - 3 * day}};
    list << QJsonObject{{QStringLiteral("id"), QStringLiteral("demo-3")},
                        {QStringLiteral("title"), QStringLiteral("相册备份小技巧")},
                        {QStringLiteral("message"), QStringLiteral("连接家中 Wi-Fi 时备份更快")},
                        {QStringLiteral("cover"), coverUrl(QStringLiteral("green"))},
                        {QStringLiteral("created"), now - 7 * day}};
    // The sparsest case, with neither a message nor a cover.
    list << QJsonObject{{QStringLiteral("id"), QStringLiteral("demo-4")},
                        {QStringLiteral("title"), QStringLiteral("欢迎使用家庭存储")},
                        {QStringLiteral("created"), now - 30 * day}};
    // Each setter locks on its own, so a request arriving between the two sees the new notices
    // with the former accounts.
    setNotices(list);
    setFamilyAccounts(QJsonArray{
        QJsonObject{{QStringLiteral("mobile"), QStringLiteral("13900001111")}, {QStringLiteral("using"), true}}});
}

// The token is compared with the operator's current one at the time of the request, so a token
// replaced by a refresh is refused from then on. The handlers call this before they lock m_mutex.
std::optional<FakeResponse> FakeNoticeService::refuseStranger(const RecordedRequest &r) const
{
    if (QString::fromUtf8(r.header("x-nas-sdktoken")) != m_op.accessToken())
        return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
    return std::nullopt;
}

FakeResponse FakeNoticeService::notice(const RecordedRequest &r)
{
    if (auto refusal = refuseStranger(r))
        return *refusal;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return badRequest(QStringLiteral("body is not a JSON object"));
    const QJsonObject body = doc.object();
    // QJsonObject returns its keys sorted, so this one comparison catches a missing or an extra
    // member whatever order the client wrote them in.
    if (body.keys() != QStringList{QStringLiteral("pageNum"), QStringLiteral("pageSize")})
        return badRequest(QStringLiteral("members must be pageNum and pageSize"));
    const QJsonValue pageNum = body.value(QStringLiteral("pageNum"));
    const QJsonValue pageSize = body.value(QStringLiteral("pageSize"));
    // This has to precede the range test, because toInteger() would turn a wrong type into 0 and
    // hide the real reason.
    if (!isInteger(pageNum) || !isInteger(pageSize))
        return badRequest(QStringLiteral("pageNum and pageSize must be integers"));
    if (pageNum.toInteger() < 1 || pageSize.toInteger() < 1 || pageSize.toInteger() > 100)
        return badRequest(QStringLiteral("pageNum or pageSize out of range"));
    QMutexLocker lock(&m_mutex);
    // Pages count from 1. With 45 notices and a size of 20, page 3 starts at index 40 and holds 5,
    // while page 4 starts at 60 and is empty. The total stays 45 on both.
    const qint64 from = (pageNum.toInteger() - 1) * pageSize.toInteger();
    QJsonArray page;
    for (qint64 i = from; i < m_notices.size() && i < from + pageSize.toInteger(); ++i) page.append(m_notices.at(i));
    return ok(QJsonObject{{QStringLiteral("list"), page}, {QStringLiteral("total"), int(m_notices.size())}});
}

FakeResponse FakeNoticeService::family(const RecordedRequest &r)
{
    if (auto refusal = refuseStranger(r))
        return *refusal;
    if (!r.query.isEmpty() || !r.body.isEmpty())
        return badRequest(QStringLiteral("takes no parameters"));
    QMutexLocker lock(&m_mutex);
    return ok(m_family);
}

FakeResponse FakeNoticeService::albumLogin(const RecordedRequest &r)
{
    if (auto refusal = refuseStranger(r))
        return *refusal;
    if (!r.query.isEmpty() || !r.body.isEmpty())
        return badRequest(QStringLiteral("takes no parameters"));
    QMutexLocker lock(&m_mutex);
    // The data here is a bare JSON string, the scalar case of compact().
    return ok(m_albumLoginUrl);
}

// Pictures are served without a token check. "/fake/notice/cover/blue.png" loses the prefix and
// then its last four characters, leaving the table key "blue". An unknown name gives a plain 404
// instead of an envelope.
FakeResponse FakeNoticeService::cover(const RecordedRequest &r)
{
    QString name = r.path.mid(kCoverPrefix.size());
    if (!name.endsWith(QStringLiteral(".png")))
        return FakeResponse{404, {}};
    name.chop(4);
    QMutexLocker lock(&m_mutex);
    if (!m_covers.contains(name))
        return FakeResponse{404, {}};
    FakeResponse answer;
    answer.body = m_covers.value(name);
    answer.contentType = "image/png";
    return answer;
}

}  // namespace testsupport
