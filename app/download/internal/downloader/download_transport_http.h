#pragma once

#include "download/internal/downloader/download_transport.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>

class CancelToken;
class LoginState;

/**
 * Asks the transfer server for the bytes [offset, offset + length) of a NAS file and appends the
 * answer's body to the local file, chunk by chunk, within a fixed buffer. Success needs a 200 whose
 * body is exactly the range asked for; an error envelope is never written into the file. The token
 * and the server are those of the login state it was made for (none once that has gone, or
 * without one).
 */
class DownloadTransportHttp : public DownloadTransport
{
public:
    explicit DownloadTransportHttp(LoginState *login) : m_login(login) {}

    QCoro::Task<DownloadResponse> download(QString transferId, qint64 length, ReceivedCallback onReceived,
                                           QString remotePath, qint64 offset, QString localPath,
                                           std::shared_ptr<TaskProxyBase> cancelProxy, StartCallback onStart) override;

    QCoro::Task<std::optional<QString>> getDownloadToken(QString remotePath);
    static QString buildRequestUrl(qint64 length, const QString &remotePath, qint64 offset, const QString &host,
                                   const QString &token);

    // How an appending download ended.
    enum class AppendOutcome { ok, cancelled, noSpace, fileError, httpFailure };
    struct AppendResult
    {
        AppendOutcome outcome = AppendOutcome::httpFailure;
        int statusCode = -1;
        qint64 received = 0;
        QString message;
    };
    // Appends the body of a GET of `url` to `localPath` (created with its folders when missing),
    // through the module's one transport (HttpTransfer) with no time-out. Writes at most `expected`
    // bytes when it is >= 0.
    static QCoro::Task<AppendResult> downloadByAppend(QString url, QString localPath, CancelToken *cancelToken,
                                                      ReceivedCallback onReceived, qint64 expected);

private:
    // The login state of a run starting now; null once the one it was made for has gone.
    LoginState *login() const;

    QPointer<LoginState> m_login;
};
