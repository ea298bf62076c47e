#pragma once

#include <http/request_scope.h>

#include "ai_shade/internal/photo_state.h"

#include <find_data/response_error.h>
#include <protocol/entity/nas_file.h>

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

class AIHttpClient;
class AIShadeClock;
class CancelToken;
class FileHttpClient;
class LoginState;

// How saving the coloured picture ended: saved, or failed with the message to show (none when
// there is nothing more to say than that it failed).
struct AIShadeSaveResult
{
    bool saved = false;
    std::optional<QString> message;
};

/**
 * The controller behind the AI-colouring photo page. It loads the photo in two steps (the
 * thumbnail, then the full-size picture, which it keeps in the thumbnail cache) and says in
 * state() what the page may show; it sends the full-size picture to the colouring service
 * (compressed to at most 1 MiB, then Base64), gives up after 10 seconds on its clock, keeps the
 * coloured picture, and saves it into a NAS folder that the user picks in the folder picker.
 * Every message for the user comes as responseErrorChanged(). The page makes it for the user it
 * was opened for, and hands it to the folder picker in the picker's argument (pickerData()).
 * Every request carries that user's token only, and none goes out once they have logged out.
 *
 * A colouring request ends in exactly one way: its answer, the give-up timer's cancel, or the
 * page's cancel. Saving uploads the bytes under the name followed by ".crash" and then renames
 * the file, so a half-written picture never carries the chosen name; a failed save removes the
 * ".crash" file again. updated() is the page's rebuild, always sent from the event loop, never
 * from inside a call. UI loop only.
 */
class AIShadePhotoController : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxUploadBytes = 1048576;
    static constexpr std::chrono::milliseconds kGiveUpAfter{10000};
    // The page decodes pictures at most at this size (its square photo area at ratio 3).
    static constexpr int kPictureBound = 1125;

    explicit AIShadePhotoController(LoginState *login, QObject *parent = nullptr);
    ~AIShadePhotoController() override;

    // The folder picker's argument that saves through this controller, and the controller it
    // names (none once that has gone or for any other argument).
    QVariant pickerData();
    static AIShadePhotoController *fromPickerData(const QVariant &data);

    // Test seam: the clock of the give-up timer (the system clock by default); not owned.
    void setClock(AIShadeClock *clock) { m_clock = clock; }

    PhotoState state() const { return m_state; }
    const std::optional<NasFile> &nasFile() const { return m_nasFile; }
    bool loadingVisible() const { return m_loadingVisible; }
    bool isOriginLoadSuccess() const { return int(m_state) >= int(PhotoState::success); }
    bool isAILoadSuccess() const { return int(m_state) >= int(PhotoState::memorySuccess); }
    // The pictures loaded so far (null until there).
    const QImage &thumbImage() const { return m_thumb; }
    const QImage &originImage() const { return m_origin; }
    const QImage &memoryImage() const { return m_memory; }
    bool originCached() const { return m_originCached; }

    // Starts loading the photo: thumbnail, then the full-size picture. Another file starts over.
    QCoro::Task<> startLoad(NasFile file);
    // Loads again the picture that failed (the full-size one in error, the thumbnail while it
    // loads) and shows the spinner meanwhile; in any other state it only shows the spinner.
    QCoro::Task<> reload();
    // Stores the state and rebuilds the page from the event loop; entering memoryLoad decodes
    // the coloured picture.
    void updateState(PhotoState state);

    // Colours the full-size picture: true once the coloured picture arrived.
    QCoro::Task<bool> startAIShade();
    void cancelTimer();
    // Cancels the colouring request in flight; without a reason it reports "请求取消".
    void cancelRequestImmediately(std::optional<QString> reason = std::nullopt);
    // Whether the service takes the photo's format as it is (else it is re-encoded first).
    static bool isFileSupportAIShade(const NasFile &file);
    // The proposed save name: "(1)" before the last ".", or at the end without one.
    QString createFileName() const;
    static QString createFileName(const QString &name);
    bool timerRunning() const { return bool(m_timer); }

    const std::optional<QString> &newFileName() const { return m_newFileName; }
    void setNewFileName(QString name) { m_newFileName = std::move(name); }
    // The coloured picture as the service returned it; none until a colouring succeeded.
    const std::optional<QByteArray> &resultBytes() const { return m_resultBytes; }
    void setResultBytes(QByteArray bytes) { m_resultBytes = std::move(bytes); }

    // Saves the coloured picture into the folder under newFileName. Nothing is sent without a
    // picture or without a name that is one entry of a folder.
    QCoro::Task<AIShadeSaveResult> startUploadBytesToRemoteDIR(QString directory);

    void onClose();

signals:
    void updated();
    // A message for the user (a toast): the outcome of a colouring attempt or of its picture.
    void responseErrorChanged(const ResponseError &error);

private:
    void scheduleUpdate();
    void updateResponse(std::optional<QString> message, std::optional<int> code = std::nullopt);
    void obtainTimer();
    QCoro::Task<> loadThumb(NasFile file, quint64 generation);
    QCoro::Task<> loadOrigin(NasFile file, quint64 generation);
    QCoro::Task<> decodeMemory(quint64 generation);
    // Best effort: the unfinished upload of a failed save goes again.
    QCoro::Task<> removeTemporary(QString directory, QString temporary);

    QPointer<LoginState> m_login;
    // Shared with the requests, so an answer after this went touches nothing freed.
    std::shared_ptr<FileHttpClient> m_files;
    std::shared_ptr<AIHttpClient> m_ai;
    AIShadeClock *m_clock;
    PhotoState m_state = PhotoState::init;
    std::optional<NasFile> m_nasFile;
    QImage m_thumb;
    QImage m_origin;
    QImage m_memory;
    bool m_originCached = false;
    bool m_loadingVisible = false;
    std::optional<QString> m_newFileName;
    std::optional<QByteArray> m_resultBytes;
    // The running give-up countdown; a fired one stays until cancelTimer().
    std::unique_ptr<QObject> m_timer;
    QPointer<CancelToken> m_cancelToken;
    // Bumped by every startLoad of another file and every reload, so a late picture of an older
    // load is dropped.
    quint64 m_generation = 0;
    bool m_updatePending = false;
    bool m_closed = false;
    RequestScope m_work;
};
