#pragma once

#include "upload/internal/ai/upload_ai_entity.h"

#include <login/repository/login_state.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

// The answer of one smart-album upload: the init answer, nothing (refused or not initialised),
// or the error that failed it.
struct UploadAiResult
{
    std::optional<InitAiUploadInfo> info;
    std::optional<QString> error;
};

/**
 * Sends one local file into the smart album: the control server opens the upload and hands out
 * each part's address and signed headers; the bytes go to object storage in one raw PUT of the
 * whole file (declared as part 1, "1-" + Base64 of its MD5); after a 200 the uploaded parts are
 * queried and the file committed. The caller's wait ends once the PUTs have started; what follows
 * only reaches the request logs. Every request carries the token of the login state the upload was
 * made for; once that has gone the stages stop. One object per upload.
 */
class UploadAiTransportHttp
{
public:
    static constexpr qint64 kSliceSize = 10485760;

    // How the detached stages of one upload end (internal; null where nobody listens).
    struct CommitWatch;
    using Watch = std::shared_ptr<CommitWatch>;

    // Fetches the album token and keeps it in the login state.
    static QCoro::Task<> getAiUploadToken(QPointer<LoginState> login);

    explicit UploadAiTransportHttp(LoginState *login) : m_login(login) {}

    QCoro::Task<UploadAiResult> initUploadAiAlbum(QString fileName, QString localPath);
    // The same upload followed to its end: true only once the album holds the file (every part
    // PUT, listed and committed, or the file it already had committed); false at the first stage
    // that fails. For callers that announce success.
    static QCoro::Task<bool> uploadUntilCommitted(QPointer<LoginState> login, QString fileName, QString localPath);
    QCoro::Task<std::optional<QString>> getMultiUploadUrls(InitAiUploadInfo info, qint64 fileSize, QString fileMd5,
                                                           QString localPath, Watch watch = {});
    // Starts the PUT and returns; none, or the error that kept it from starting.
    static std::optional<QString> uploadFileToAiAlbum(QPointer<LoginState> login, UploadAiHttpInfo info,
                                                      QString localPath, Watch watch = {});
    static QCoro::Task<> queryPieceState(QPointer<LoginState> login, QString uploadFileId, QString requestId,
                                         Watch watch = {});
    static QCoro::Task<> commitMultiUploadFile(QPointer<LoginState> login, QString uploadFileId, QString requestId,
                                               Watch watch = {});

    // "1-" followed by the Base64 of the 16 bytes the MD5 text spells ("1-" alone without them).
    static QString partInfo(const QString &fileMd5);

private:
    QCoro::Task<UploadAiResult> initUpload(QString fileName, QString localPath, Watch watch);
    static QCoro::Task<> putPart(QPointer<LoginState> login, UploadAiHttpInfo info, QByteArray bytes, Watch watch);

    QPointer<LoginState> m_login;
};
