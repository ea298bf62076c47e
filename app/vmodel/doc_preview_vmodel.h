#pragma once

#include <login/model/account_flags.h>
#include <protocol/entity/nas_file.h>

#include <http/http_response.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class CancelToken;
class FileHttpClient;
class LoginState;

// Why a NAS document could not be shown.
struct DocError
{
    static constexpr int kNoAddress = 1000;
    static constexpr int kNoSavePath = 1001;
    static constexpr int kDownloadFailed = 1002;
    static constexpr int kOffline = 1003;

    int code = kDownloadFailed;
    QString detail;                        // the log text of the failure
    std::optional<HttpResponse> response;  // the download's answer, for kDownloadFailed

    bool offline() const;
    bool timeout() const;
    // The toast text of the failure; empty when it has none.
    QString message() const;
};

// What the preview shows once it has the document: the local copy of one NAS file version.
struct FileLoadResult
{
    QString path;
    NasFile file;
};

// What the preview body shows; each error state has its own view.
enum class DocLoadState { loading, showing, offline, timeout, failed };
Q_DECLARE_METATYPE(DocLoadState)

/**
 * Brings one NAS document into the per-user, per-version cache on the phone and says what the
 * preview shows. The cache folder is the documents folder + "/download/nas/doc-tmp/" + the mobile
 * number + "/" + the file's unique key; the file keeps the NAS name (made safe, always inside that
 * folder) and downloads into name + ".tmp" first. A cached copy is shown without any request,
 * also offline. Only a download whose length equals the size the NAS reported is renamed into
 * place; any other download is removed and never shown. One load runs at a time; destroying the
 * model cancels a running download and drops its outcome.
 */
class DocPreviewVModel : public QObject
{
    Q_OBJECT
public:
    // The account names the cache folder (its mobile); the page passes the signed-in one.
    // login: the user whose NAS the document is fetched from (none fetches nothing).
    DocPreviewVModel(NasFile file, AccountFlags account, LoginState *login, QObject *parent = nullptr);
    ~DocPreviewVModel() override;

    // A body that stalls this long ends the download as a time-out (the HTTP layer's default when unset).
    void setReceiveTimeoutMs(std::optional<int> ms) { m_receiveTimeoutMs = ms; }

    const NasFile &file() const { return m_file; }
    DocLoadState state() const { return m_state; }
    const std::optional<FileLoadResult> &result() const { return m_result; }
    const std::optional<DocError> &error() const { return m_error; }
    // Known once the first load has worked out the cache folder; share acts only then.
    std::optional<QString> cacheFilePath() const { return m_cacheFile; }
    std::optional<QString> tmpFilePath() const { return m_tmpFile; }

    // Runs the loading sequence; a call while one runs is dropped (both would write one .tmp file).
    QCoro::Task<> startFileLoad();
    // Shows the loading state again and runs the sequence again (the retry of the error views).
    QCoro::Task<> rebuild();

signals:
    void stateChanged(DocLoadState state);

private:
    bool ensureCachePaths();
    QCoro::Task<> startDownload();
    void show(FileLoadResult result);
    void fail(DocError error);
    void setState(DocLoadState state);

    NasFile m_file;
    AccountFlags m_account;
    DocLoadState m_state = DocLoadState::loading;
    std::optional<FileLoadResult> m_result;
    std::optional<DocError> m_error;
    std::optional<QString> m_cacheFolder;
    std::optional<QString> m_cacheFile;
    std::optional<QString> m_tmpFile;
    // Created on the first download and reused; cancelled when the model goes.
    QPointer<CancelToken> m_cancelToken;
    std::shared_ptr<FileHttpClient> m_files;
    std::optional<int> m_receiveTimeoutMs;
    bool m_loading = false;
    // Set when a download completed here: the temporary file is cleaned up when the model goes.
    bool m_downloaded = false;
};
