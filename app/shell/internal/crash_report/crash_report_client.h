#pragma once

#include <core/logger/log.h>
#include <http/request_scope.h>

#include <QCoroTask>
#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

struct CrashReportOptions
{
    QString dsn;  // http://<public key>@host:port/<project>
    QString environment;
    QString release;
    double tracesSampleRate = 0.3;  // no traces are recorded here; kept as configured
    QString diagnosticLevel = QStringLiteral("warning");
    int maxBreadcrumbs = 25;
    bool enableOutOfMemoryTracking = false;
    LogLevel breadcrumbLevel = LogLevel::Info;
    LogLevel eventLevel = LogLevel::Severe;
};

struct CrashAttachment
{
    QByteArray bytes;
    QString filename;
    QString contentType;
    QString attachmentType = QStringLiteral("event.attachment");
    bool addToTransactions = false;
};

// Labels every event carries: tags, the user and the recent breadcrumbs.
struct CrashScope
{
    QMap<QString, QString> tags;
    std::optional<QString> userId;
    QJsonArray breadcrumbs;
    QList<CrashAttachment> attachments;
};

struct CaptureResult
{
    QString eventId;
    bool delivered = false;
    QString error;
};

/**
 * A small crash-report client: events (an error or a message, with the scope's tags, user and
 * breadcrumbs, and per-event attachments) and user feedback are posted as JSON to the service
 * named by the DSN. Nothing is sent before init(). Delivery failures are answered in the
 * capture's result and noted on stderr only, never through the module's logger, so reporting
 * cannot feed itself. All texts pass the secret mask before they leave.
 */
class CrashReportClient : public QObject
{
    Q_OBJECT
public:
    explicit CrashReportClient(QObject *parent = nullptr);
    ~CrashReportClient() override;

    // An unusable DSN gives an error text and leaves the client off.
    std::optional<QString> init(CrashReportOptions options);
    bool isEnabled() const { return m_enabled; }
    const CrashReportOptions &options() const { return m_options; }

    CrashScope &scope() { return m_scope; }
    void addBreadcrumb(const QString &category, const QString &message, const QString &level,
                       const QVariantMap &data = {});

    // scopeCallback may change a copy of the scope for this one event (attachments).
    QCoro::Task<CaptureResult> captureException(QString type, QString value, QString stackTrace,
                                                std::function<void(CrashScope &)> scopeCallback = {});
    QCoro::Task<CaptureResult> captureMessage(QString message, QString level);
    QCoro::Task<CaptureResult> captureUserFeedback(QString eventId, QString name, QString email, QString comments);

    // Logging hook: records from breadcrumbLevel become breadcrumbs, from eventLevel events.
    void installLoggingHook(Log &log);
    // Events started and not answered yet.
    int pendingCount() const { return m_pending; }

signals:
    void eventSent(const QString &eventId, bool delivered);

private:
    QCoro::Task<CaptureResult> send(QString eventId, QUrl url, QByteArray body);
    QJsonObject baseEvent(const QString &eventId, const QString &level, const CrashScope &scope) const;
    static QString newEventId();

    CrashReportOptions m_options;
    bool m_enabled = false;
    QUrl m_base;
    QString m_publicKey;
    QString m_project;
    CrashScope m_scope;
    int m_pending = 0;
    // The reports under way; last, so it goes first.
    RequestScope m_work;
};
