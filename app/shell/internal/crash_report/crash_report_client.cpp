/*
 * Turns errors, log messages and user feedback into JSON and posts them to the service named by
 * the DSN. init has to succeed first; until then the capture methods return an undelivered result
 * without sending. Events are built on baseEvent from a scope of tags, user and breadcrumbs, and
 * every capture ends in send, which tracks the request and emits eventSent. The logging hook feeds
 * log records into captureMessage and addBreadcrumb.
 */
#include "shell/internal/crash_report/crash_report_client.h"

#include <http/http_transfer.h>
#include <redact/redact.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cstdio>

namespace {
// An intake that stops answering is given up on; a report is never worth a long wait.
constexpr int kSendIdleMs = 15000;
constexpr int kSendDeadlineMs = 30000;
}  // namespace

CrashReportClient::CrashReportClient(QObject *parent) : QObject(parent) {}

CrashReportClient::~CrashReportClient() = default;

// Checks the address and splits it into key, project and base address. Returns an error text on
// failure and nothing on success. Members are written only after all checks pass, so a refused
// address leaves the client as it was.
std::optional<QString> CrashReportClient::init(CrashReportOptions options)
{
    const QUrl dsn(options.dsn);
    // The project is the path without its leading slash: "/42" gives "42". An empty path or a lone
    // slash gives an empty project, which is refused below.
    const QString project = dsn.path().mid(1);
    if (!dsn.isValid() || dsn.host().isEmpty() || dsn.userName().isEmpty() || project.isEmpty() ||
        (dsn.scheme() != QLatin1String("http") && dsn.scheme() != QLatin1String("https")))
        return QStringLiteral("invalid crash-report address");
    m_publicKey = dsn.userName();
    m_project = project;
    // Rebuilt from scheme, host and port alone, so the key and the project path do not end up in
    // request addresses. A DSN without a port gives -1, which leaves the port unset here too.
    QUrl base;
    base.setScheme(dsn.scheme());
    base.setHost(dsn.host());
    base.setPort(dsn.port());
    m_base = base;
    m_options = std::move(options);
    m_enabled = true;
    return std::nullopt;
}

void CrashReportClient::addBreadcrumb(const QString &category, const QString &message, const QString &level,
                                      const QVariantMap &data)
{
    QJsonObject crumb{{QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                      {QStringLiteral("category"), category},
                      {QStringLiteral("level"), level},
                      {QStringLiteral("message"), Redact::text(message)}};
    if (!data.isEmpty()) {
        QJsonObject masked;
        // Values become text before masking, so a number is stored as a JSON string, and a nested
        // map, which has no text form, as an empty one.
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            masked.insert(it.key(), Redact::text(it.value().toString()));
        crumb.insert(QStringLiteral("data"), masked);
    }
    m_scope.breadcrumbs.append(crumb);
    // The oldest crumbs go first: with a limit of 2, adding a third drops the first. A negative
    // limit counts as 0 and keeps none.
    const int limit = qMax(0, m_options.maxBreadcrumbs);
    while (m_scope.breadcrumbs.size() > limit) m_scope.breadcrumbs.removeFirst();
}

QString CrashReportClient::newEventId()
{
    // Id128 gives 32 hex digits without braces or dashes.
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Fills the fields that errors and messages share. The scope is a parameter because
// captureException passes its own altered copy while captureMessage passes the shared one.
QJsonObject CrashReportClient::baseEvent(const QString &eventId, const QString &level, const CrashScope &scope) const
{
    QJsonObject tags;
    for (auto it = scope.tags.cbegin(); it != scope.tags.cend(); ++it) tags.insert(it.key(), Redact::text(it.value()));
    QJsonObject event{{QStringLiteral("event_id"), eventId},
                      {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                      {QStringLiteral("platform"), QStringLiteral("native")},
                      {QStringLiteral("logger"), QStringLiteral("nas")},
                      {QStringLiteral("level"), level},
                      {QStringLiteral("environment"), m_options.environment},
                      {QStringLiteral("release"), m_options.release},
                      {QStringLiteral("tags"), tags},
                      {QStringLiteral("breadcrumbs"), scope.breadcrumbs}};
    // With no user set the key is left out altogether.
    if (scope.userId)
        event.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), *scope.userId}});
    return event;
}

QCoro::Task<CaptureResult> CrashReportClient::captureException(QString type, QString value, QString stackTrace,
                                                               std::function<void(CrashScope &)> scopeCallback)
{
    // The id is made before the check, so a refused capture also returns one.
    const QString id = newEventId();
    if (!m_enabled)
        co_return CaptureResult{id, false, QStringLiteral("crash reporting is not started")};
    // The callback may add to this copy without touching the shared scope. A QCoro task runs at
    // once up to its first suspension, so the event holds the scope as it was when the capture was
    // called.
    CrashScope scope = m_scope;
    if (scopeCallback)
        scopeCallback(scope);
    QJsonObject event = baseEvent(id, QStringLiteral("error"), scope);
    event.insert(QStringLiteral("exception"), QJsonObject{{QStringLiteral("type"), Redact::text(type)},
                                                          {QStringLiteral("value"), Redact::text(value)},
                                                          {QStringLiteral("stacktrace"), Redact::text(stackTrace)}});
    QJsonArray attachments;
    // JSON cannot hold raw bytes, so the content goes as Base64, four characters for three bytes;
    // the body grows by about a third over the files.
    for (const CrashAttachment &a : std::as_const(scope.attachments)) {
        attachments.append(QJsonObject{{QStringLiteral("filename"), a.filename},
                                       {QStringLiteral("content_type"), a.contentType},
                                       {QStringLiteral("attachment_type"), a.attachmentType},
                                       {QStringLiteral("add_to_transactions"), a.addToTransactions},
                                       {QStringLiteral("data"), QString::fromLatin1(a.bytes.toBase64())}});
    }
    if (!attachments.isEmpty())
        event.insert(QStringLiteral("attachments"), attachments);
    QUrl url = m_base;
    url.setPath(QStringLiteral("/api/%1/store/").arg(m_project));
    auto sending = send(id, url, QJsonDocument(event).toJson(QJsonDocument::Compact));
    co_return co_await sending;
}

QCoro::Task<CaptureResult> CrashReportClient::captureMessage(QString message, QString level)
{
    const QString id = newEventId();
    if (!m_enabled)
        co_return CaptureResult{id, false, QStringLiteral("crash reporting is not started")};
    QJsonObject event = baseEvent(id, level, m_scope);
    event.insert(QStringLiteral("message"), Redact::text(message));
    QUrl url = m_base;
    url.setPath(QStringLiteral("/api/%1/store/").arg(m_project));
    auto sending = send(id, url, QJsonDocument(event).toJson(QJsonDocument::Compact));
    co_return co_await sending;
}

QCoro::Task<CaptureResult> CrashReportClient::captureUserFeedback(QString eventId, QString name, QString email,
                                                                  QString comments)
{
    // Unlike the other captures, this makes no id: the caller passes the one of the event the
    // comments belong to and gets it back in the result.
    if (!m_enabled)
        co_return CaptureResult{eventId, false, QStringLiteral("crash reporting is not started")};
    const QJsonObject feedback{{QStringLiteral("event_id"), eventId},
                               {QStringLiteral("name"), name},
                               {QStringLiteral("email"), email},
                               {QStringLiteral("comments"), Redact::text(comments)}};
    QUrl url = m_base;
    url.setPath(QStringLiteral("/api/%1/user-feedback/").arg(m_project));
    auto sending = send(eventId, url, QJsonDocument(feedback).toJson(QJsonDocument::Compact));
    co_return co_await sending;
}

// Posts one body and reports the outcome. The parameters are taken by value so that the coroutine
// owns them across the wait, whatever happens to the caller's copies.
QCoro::Task<CaptureResult> CrashReportClient::send(QString eventId, QUrl url, QByteArray body)
{
    // The client may be deleted during the wait below. Until this pointer is checked, the code
    // after the wait may use only locals, not members.
    QPointer<CrashReportClient> self(this);
    // Through none of a client's stages: the crash intake is no server of the account, carries its
    // own key, and must still report when the module's own requests are what fails.
    RequestOptions request;
    request.method = HttpMethod::post;
    request.path = url.toString(QUrl::FullyEncoded);
    request.data = body;
    request.contentType = QByteArrayLiteral("application/json");
    request.headers = {{"X-Nas-Crash-Auth", "key=" + m_publicKey.toUtf8() + ", client=nas-crash/1.0"}};
    request.responseType = ResponseType::bytes;
    request.receiveTimeoutMs = kSendIdleMs;
    request.deadlineMs = kSendDeadlineMs;
    request.cancelToken = m_work.token();
    // Raised before the wait and lowered after it, so m_pending counts the requests still under
    // way.
    ++m_pending;
    const HttpOutcome outcome = co_await HttpTransfer::fetch(request);
    CaptureResult result{eventId, false, {}};
    // Whatever fetch returns other than an HttpError counts as delivered.
    if (const auto *failed = std::get_if<HttpError>(&outcome))
        result.error = failed->message;
    else
        result.delivered = true;
    // With the client gone, the counter, the diagnostic line and the signal are skipped, but the
    // awaiting caller still gets its result.
    if (!self)
        co_return result;
    --m_pending;
    // Written to stderr and not to the log, because the logging hook could turn the line into
    // another event whose failure would be logged in turn.
    if (!result.delivered && m_options.diagnosticLevel == QLatin1String("warning"))
        std::fprintf(stderr, "crash report %s not delivered: %s\n", qPrintable(eventId), qPrintable(result.error));
    emit eventSent(eventId, result.delivered);
    co_return result;
}

void CrashReportClient::installLoggingHook(Log &log)
{
    QPointer<CrashReportClient> self(this);
    // The listener holds a guarded pointer because the log may outlive the client; records
    // arriving after that are ignored.
    log.addRecordListener([self](const LogRecord &record) {
        if (!self || !self->m_enabled)
            return;
        static const auto levelText = [](LogLevel l) {
            return l == LogLevel::Severe    ? QStringLiteral("error")
                   : l == LogLevel::Warning ? QStringLiteral("warning")
                                            : QStringLiteral("info");
        };
        // The two thresholds are independent, so one record can become both an event and a
        // breadcrumb. The event comes first and reads the scope before it suspends, so a record
        // does not appear among the breadcrumbs of its own event.
        if (int(record.level) >= int(self->m_options.eventLevel))
            unownedStart(self->captureMessage(record.message, levelText(record.level)));
        if (int(record.level) >= int(self->m_options.breadcrumbLevel))
            self->addBreadcrumb(QStringLiteral("log"), record.message, levelText(record.level));
    });
}
