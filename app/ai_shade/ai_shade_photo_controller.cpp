/*
 * Loads a NAS photo, has it coloured and saves the result, as coroutines that share one
 * controller's fields. startLoad() runs the thumbnail step and then the full-size step, which
 * leaves a copy in the disk cache; startAIShade() reads that copy, not the decoded picture, and
 * leaves the service's answer in m_resultBytes. Entering memoryLoad through updateState() decodes
 * those bytes for display, and startUploadBytesToRemoteDIR() uploads the same bytes. loadThumb(),
 * loadOrigin() and decodeMemory() drop their outcome after a wait when the controller has gone or
 * m_generation has moved on; colouring and saving check only that the controller is still there.
 */
#include "ai_shade/ai_shade_photo_controller.h"

#include "ai_shade/internal/ai_http_client.h"
#include "ai_shade/internal/ai_shade_clock.h"

#include <account/auth_manager.h>
#include <core/generated/l10n.h>
#include <core/logger/log.h>
#include <core/utils/image_util.h>
#include <http/cancel_token.h>
#include <http/file/file_property.h>
#include <http/http_client.h>
#include <login/repository/login_state.h>
#include <photo/network_image_loader.h>
#include <photo/photo_image_decoder.h>
#include <protocol/file_list_const/file_list_const.h>
#include <protocol/http/file_http_client.h>
#include <thumbnail/file_thumbnail_cache.h>
#include <thumbnail/file_thumbnail_image.h>
#include <thumbnail/file_thumbnail_view_model.h>

#include <core/logger/file_find_log.h>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent>

namespace {
// The two ways a colouring attempt ends unfinished: with the ASCII tilde when the picture never
// left or could not be shown, with the full-width one when the service gave no answer in time.
const QString kShadeUnfinished = QStringLiteral("着色未完成，请重试~");
const QString kShadeGaveUp = QStringLiteral("着色未完成，请重试～");

// "0:00:02.431507": hours, minutes and seconds with six decimals.
QString aiShadeElapsedText(qint64 nanoseconds)
{
    // Whole divisions cut the value down, never round it up. 3725.5 seconds give 3725 / 3600 = 1,
    // 62 % 60 = 2, 3725 % 60 = 5 and 500000 micros, so "1:02:05.500000"; the hours are not padded.
    const qint64 micros = nanoseconds / 1000;
    const qint64 seconds = micros / 1000000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

AIShadeSaveResult failed(std::optional<QString> message = std::nullopt)
{
    return {false, std::move(message)};
}

// Offline and time-out read as the app's own texts, every other failure as its message.
AIShadeSaveResult failedWith(std::optional<qint64> code, std::optional<QString> message)
{
    const S s{QLocale()};
    // An empty code equals neither number, so a failure without a code falls through to its
    // message, which may be none as well.
    if (code == -6)
        return failed(s.toast_network_offline());
    if (code == -5)
        return failed(s.toast_network_timeout());
    return failed(std::move(message));
}
}  // namespace

AIShadePhotoController::AIShadePhotoController(LoginState *login, QObject *parent)
    : QObject(parent)
    , m_login(login)
    , m_files(std::make_shared<FileHttpClient>(login))
    , m_ai(std::make_shared<AIHttpClient>(login))
    , m_clock(&AIShadeClock::system())
{
}

AIShadePhotoController::~AIShadePhotoController()
{
    onClose();
}

QVariant AIShadePhotoController::pickerData()
{
    // The variant holds a QPointer, not a bare pointer, so an argument that outlives the
    // controller reads back as null.
    return QVariant::fromValue(QPointer<AIShadePhotoController>(this));
}

AIShadePhotoController *AIShadePhotoController::fromPickerData(const QVariant &data)
{
    // A variant of another type yields a default QPointer, hence null; callers must test the
    // result before using it.
    return data.value<QPointer<AIShadePhotoController>>().data();
}

void AIShadePhotoController::onClose()
{
    // The page may call this before the destructor does; the flag makes the eviction happen once.
    if (m_closed)
        return;
    m_closed = true;
    // The decoded photo leaves the memory cache with the page; the thumbnail's disk copy stays.
    if (m_nasFile)
        FileThumbnailImage(FileThumbnailViewModel::fromNasFile(*m_nasFile, m_login)).evict();
}

void AIShadePhotoController::scheduleUpdate()
{
    // The page asks for states while it builds: its rebuild comes after, once per turn.
    if (m_updatePending)
        return;
    // However many changes one turn makes, one queued call follows. With this as its context
    // object, Qt drops the call if the controller is destroyed first.
    m_updatePending = true;
    QPointer<AIShadePhotoController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // Cleared before the signal, so a slot that changes the state again gets another
            // rebuild queued instead of losing it.
            self->m_updatePending = false;
            emit self->updated();
        },
        Qt::QueuedConnection);
}

void AIShadePhotoController::updateResponse(std::optional<QString> message, std::optional<int> code)
{
    // Emitted inside the call, unlike updated(). A message sent right after updateState()
    // therefore goes out before the rebuild, though state() already has the new value.
    emit responseErrorChanged(ResponseError{code, std::move(message)});
}

void AIShadePhotoController::updateState(PhotoState state)
{
    // Setting the state it already has starts no work. It matters after reload(): that leaves the
    // state at error with the spinner on, so a second failure arrives here as error again, and the
    // lower branch takes the spinner down.
    if (state != m_state) {
        m_state = state;
        fPrint(QStringLiteral("update newState: ") + photoStateText(state));
        scheduleUpdate();
        // Only the change into memoryLoad starts a decode, so repeating that state while it lasts
        // does not start a second one. m_resultBytes must be set before this, since decodeMemory()
        // reads it.
        if (state == PhotoState::memoryLoad)
            m_work.start(decodeMemory(m_generation));
        return;
    }
    if ((state == PhotoState::error || state == PhotoState::thumbLoad) && m_loadingVisible) {
        m_loadingVisible = false;
        scheduleUpdate();
    }
}

QCoro::Task<> AIShadePhotoController::startLoad(NasFile file)
{
    // The same file keeps its pictures and its generation. For another file the generation goes up
    // first, so waits still pending for the old one find a different number and write nothing into
    // the cleared fields.
    if (!m_nasFile || !(*m_nasFile == file)) {
        ++m_generation;
        m_thumb = QImage();
        m_origin = QImage();
        m_originCached = false;
        updateState(PhotoState::init);
    }
    m_nasFile = file;
    m_loadingVisible = true;
    updateState(PhotoState::thumbLoad);
    // Read after the possible bump, and one number for both steps: a switch to another file during
    // the thumbnail step makes the full-size step stale too.
    const quint64 generation = m_generation;
    // The thumbnail shows while the full-size picture loads; whichever comes first is drawn.
    co_await loadThumb(file, generation);
    co_await loadOrigin(file, generation);
}

QCoro::Task<> AIShadePhotoController::loadThumb(NasFile file, quint64 generation)
{
    // The picker just showed this photo's thumbnail, so its disk copy is the one to show.
    QPointer<AIShadePhotoController> self(this);
    const std::optional<QString> path = co_await FileThumbnailCache::getFirstThumbnailFilePath(m_login, file);
    // The order of the test matters: m_generation is a member and may be read only once self is
    // known to be alive. The same pair follows the waits below.
    if (!self || generation != m_generation)
        co_return;
    PhotoImageResult thumb;
    // A third of the bound is enough for the preview: 1125 / 3 gives 375 by 375.
    if (path)
        thumb = co_await PhotoImageDecoder::decodeFile(*path, QSize(kPictureBound, kPictureBound) / 3);
    if (!self || generation != m_generation)
        co_return;
    // A failed decode keeps the earlier thumbnail. The state then moves forward only from
    // thumbLoad or before; a thumbnail arriving later, as from a second run by reload(), just asks
    // for a rebuild and cannot set a further state back. This relies on the order of the
    // PhotoState values.
    if (thumb.ok())
        m_thumb = thumb.image;
    // A thumbnail that cannot be had never holds the photo back.
    if (int(m_state) <= int(PhotoState::thumbLoad))
        updateState(PhotoState::originLoad);
    else
        scheduleUpdate();
}

QCoro::Task<> AIShadePhotoController::loadOrigin(NasFile file, quint64 generation)
{
    QPointer<AIShadePhotoController> self(this);
    const QSize bound(kPictureBound, kPictureBound);
    const QString path = co_await FileThumbnailCache::getOriginImageFilePath(m_login, file);
    if (!self || generation != m_generation)
        co_return;
    PhotoImageResult picture;
    // A file on disk is decoded without any request. If it exists but cannot be decoded, the load
    // ends in error; the download is taken only when there is no file.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        picture = co_await PhotoImageDecoder::decodeFile(path, bound);
    } else {
        const QString url = co_await file.getHttpDownloadURL(m_login);
        if (!self || generation != m_generation)
            co_return;
        // The raw bytes are caught beside the decoded picture, because that one is limited to the
        // bound while the cache is given the downloaded data itself. The shared pointer lets the
        // loader's callback and this coroutine both hold the buffer.
        auto downloaded = std::make_shared<QByteArray>();
        NetworkImageLoader loader(url, [downloaded](QByteArray bytes) { *downloaded = std::move(bytes); });
        picture = co_await NetworkImageLoader::load(loader, bound);
        if (!self || generation != m_generation)
            co_return;
        // Colouring reads the cached copy: it is written before the photo counts as loaded.
        if (picture.ok() && !downloaded->isEmpty() && !m_originCached) {
            const FileSave saved = co_await FileThumbnailCache::saveOriginImageToCache(m_login, file, *downloaded);
            if (!self || generation != m_generation)
                co_return;
            // A failed write does not fail the load: the photo still shows, but startAIShade() may
            // then find no copy to read. A picture that was already on disk leaves this flag as it
            // was.
            m_originCached = saved.success;
        }
    }
    // Needed for the branch that decoded from disk, whose wait has no check of its own.
    if (!self || generation != m_generation)
        co_return;
    if (!picture.ok()) {
        fPrint(QStringLiteral("full-size picture failed: ") + picture.error);
        updateState(PhotoState::error);
        co_return;
    }
    m_origin = picture.image;
    updateState(PhotoState::success);
}

QCoro::Task<> AIShadePhotoController::reload()
{
    fPrint(QStringLiteral("exec reload"));
    m_loadingVisible = true;
    scheduleUpdate();
    if (!m_nasFile)
        co_return;
    const NasFile file = *m_nasFile;
    // After an error only the full-size step runs again, under a new generation, so an older load
    // that is still waiting cannot overwrite its outcome.
    if (m_state == PhotoState::error) {
        const quint64 generation = ++m_generation;
        co_await loadOrigin(file, generation);
    } else if (m_state == PhotoState::thumbLoad) {
        // The generation stays as it is on purpose: startLoad() holds the same number for its
        // coming full-size step, and a bump would make that step drop its picture.
        co_await loadThumb(file, m_generation);
    }
}

QCoro::Task<> AIShadePhotoController::decodeMemory(quint64 generation)
{
    QPointer<AIShadePhotoController> self(this);
    // Without a result the decoder gets empty bytes. A failed decode goes back to success, the
    // state in which the full-size photo is showing, and reports the attempt as unfinished.
    const QByteArray bytes = m_resultBytes.value_or(QByteArray());
    const PhotoImageResult picture =
        co_await PhotoImageDecoder::decodeBytes(bytes, QSize(kPictureBound, kPictureBound));
    if (!self || generation != m_generation)
        co_return;
    if (picture.ok()) {
        m_memory = picture.image;
        updateState(PhotoState::memorySuccess);
        updateResponse(QStringLiteral("着色成功"));
    } else {
        updateState(PhotoState::success);
        updateResponse(kShadeUnfinished);
    }
}

QCoro::Task<bool> AIShadePhotoController::startAIShade()
{
    QPointer<AIShadePhotoController> self(this);
    if (!m_nasFile)
        co_return false;
    // Returning true only means that the bytes are stored. The state is not touched here; the
    // picture is decoded once updateState() is called with memoryLoad.
    const NasFile file = *m_nasFile;
    const QString path = co_await FileThumbnailCache::getOriginImageFilePath(m_login, file);
    if (!self)
        co_return false;
    fPrint(QStringLiteral("start exec AI-shade for file: ") + path);
    // Runs on a pool thread, so it captures a copy of the path and touches no member. A file that
    // cannot be opened gives empty bytes and is treated like a missing one.
    const auto readCached = [path] {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    QFuture<QByteArray> reading = QtConcurrent::run(readCached);
    QByteArray bytes = co_await reading;
    if (!self)
        co_return false;
    if (bytes.isEmpty()) {
        // The cached copy went missing: nothing to colour, and nothing is sent.
        fPrint(QStringLiteral("no full-size copy to colour at ") + path);
        updateResponse(kShadeUnfinished);
        co_return false;
    }
    if (!isFileSupportAIShade(file)) {
        const std::optional<QByteArray> converted = co_await ImageUtil::convertImageFormat(bytes);
        if (!self)
            co_return false;
        // If the conversion gives nothing, the original bytes go on to the compression instead of
        // ending the attempt.
        if (converted)
            bytes = *converted;
        fPrint(QStringLiteral("convert.image.base64.length: ") + QString::number(bytes.size()));
    }
    const std::optional<QString> b64 = co_await ImageUtil::compressBytesBase64(bytes, kMaxUploadBytes);
    if (!self)
        co_return false;
    fPrint(QStringLiteral("compress.image.base64.length: ") +
           (b64 ? QString::number(b64->size()) : QStringLiteral("null")));
    if (!b64 || b64->isEmpty()) {
        updateResponse(kShadeUnfinished);
        co_return false;
    }
    // The countdown starts only now, so reading, converting and compressing do not use up the ten
    // seconds.
    obtainTimer();
    if (!m_cancelToken) {
        // Cancelled by the give-up timer with its reason, or with the controller's own work when
        // the controller goes (a token that is only deleted cancels nothing).
        CancelToken *owner = m_work.token();
        m_cancelToken = new CancelToken(owner);
        connect(owner, &CancelToken::cancelled, m_cancelToken.data(), &CancelToken::cancel);
    }
    QElapsedTimer cost;
    cost.start();
    // The local copy keeps the client alive until the answer is in, even if the controller is
    // deleted during the wait.
    const std::shared_ptr<AIHttpClient> ai = m_ai;
    const HttpResponse answer = co_await ai->getSmartImage(*b64, m_cancelToken);
    // May stand before the check of self because it uses only locals.
    fPrint(QStringLiteral("cost time: ") + aiShadeElapsedText(cost.nsecsElapsed()) +
           QStringLiteral(" when invoke getSmartImage"));
    if (!self)
        co_return false;
    if (answer.isSuccess()) {
        m_resultBytes = answer.data.toByteArray();
        fPrint(QStringLiteral("final.image.bytes.length: ") + QString::number(m_resultBytes->size()));
        co_return true;
    }
    // Only the failure is reported from here; the success message waits for decodeMemory(), when
    // the picture is known to be readable.
    updateResponse(answer.message, answer.code);
    co_return false;
}

void AIShadePhotoController::obtainTimer()
{
    // An existing timer is kept, whether it is still counting or has fired. A new attempt gets its
    // own ten seconds only if cancelTimer() was called after the previous one.
    if (m_timer)
        return;
    QPointer<AIShadePhotoController> self(this);
    m_timer = m_clock->startOneShot(kGiveUpAfter, [self] {
        if (!self)
            return;
        fPrint(QStringLiteral("timer is up, cancel"));
        self->cancelRequestImmediately(kShadeGaveUp);
    });
}

void AIShadePhotoController::cancelTimer()
{
    // Destroys the timer object and leaves a request in flight alone; stopping that is the job of
    // cancelRequestImmediately().
    m_timer.reset();
}

void AIShadePhotoController::cancelRequestImmediately(std::optional<QString> reason)
{
    if (!m_cancelToken)
        return;
    // The request holds the token until it returns; it goes with the controller's work at the latest.
    m_cancelToken->cancel(reason.value_or(QString()));
    // Cleared so that the next attempt makes a new token rather than starting with a cancelled
    // one; a second cancel finds nothing and returns.
    m_cancelToken = nullptr;
}

bool AIShadePhotoController::isFileSupportAIShade(const NasFile &file)
{
    static const QStringList sentAsTheyAre = {
        QStringLiteral("xbm"),  QStringLiteral("tif"), QStringLiteral("pjp"),  QStringLiteral("apng"),
        QStringLiteral("svgz"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("ico"),
        QStringLiteral("tiff"), QStringLiteral("gif"), QStringLiteral("svg"),  QStringLiteral("jfif"),
        QStringLiteral("webp"), QStringLiteral("png"), QStringLiteral("bmp"),  QStringLiteral("avif")};
    // Lower case lets "photo.JPG" match "jpg". A file without a name or suffix counts as
    // unsupported and is converted, as is "photo.HEIC", whose "heic" is not in the list.
    const QString suffix = FileProperty::getSuffix(file.name.value_or(QString())).value_or(QString()).toLower();
    return !suffix.isEmpty() && sentAsTheyAre.contains(suffix);
}

QString AIShadePhotoController::createFileName(const QString &name)
{
    // "a.b.jpg" becomes "a.b(1).jpg" and ".jpg" becomes "(1).jpg". Nothing is looked up in the
    // folder, so the proposal may already be taken; the rename at the end of a save finds that
    // out.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return name + QStringLiteral("(1)");
    return name.left(dot) + QStringLiteral("(1)") + name.mid(dot);
}

QString AIShadePhotoController::createFileName() const
{
    return createFileName(m_nasFile ? m_nasFile->name.value_or(QString()) : QString());
}

QCoro::Task<> AIShadePhotoController::removeTemporary(QString directory, QString temporary)
{
    // The result is only logged, and the local pointer keeps the client alive through the wait.
    const std::shared_ptr<FileHttpClient> files = m_files;
    const NasVoidResponse removed = co_await files->deleteFile(directory, temporary);
    fPrint(QStringLiteral("remove unfinished save ") + temporary + QStringLiteral(": ") +
           removed.errorCode.value_or(QStringLiteral("null")));
}

QCoro::Task<AIShadeSaveResult> AIShadePhotoController::startUploadBytesToRemoteDIR(QString directory)
{
    QPointer<AIShadePhotoController> self(this);
    if (!m_resultBytes || !m_newFileName || !isFileNameLegal(m_newFileName)) {
        fPrint(QStringLiteral("nothing to save, or no name to save under"));
        co_return failed();
    }
    // Copies, since the setters can replace both fields while the save waits; one save must use
    // the same bytes and name throughout.
    const QByteArray bytes = *m_resultBytes;
    const QString name = *m_newFileName;
    // For "photo(1).jpg" the upload goes to "photo(1).jpg.crash", and the token below is asked for
    // that path, not for the final one.
    const QString temporary = name + QStringLiteral(".crash");
    const QString remote = getFileRemotePath(directory, temporary).value_or(QString());
    const std::shared_ptr<FileHttpClient> files = m_files;
    const QPointer<LoginState> login = m_login;

    const HttpResponse token = co_await AuthManager::getFileOperationTokenResponse(remote, login);
    if (!self)
        co_return failed();
    if (!token.isSuccess())
        co_return failedWith(token.code, token.message);
    // A success without a text token ends the save with no message. Nothing has been uploaded yet,
    // so these early returns need no clean-up.
    if (token.data.typeId() != QMetaType::QString)
        co_return failed();

    const QString url = FileProperty::getFileHttpUploadURL(token.data.toString());
    HttpClient transfer = HttpClient::transfer().forLogin(login);
    const HttpResponse upload = co_await transfer.uploadFileByBytes(bytes, remote, temporary, url);
    if (!self)
        co_return failed();
    AIShadeSaveResult outcome;
    if (!upload.isSuccess()) {
        outcome = failedWith(upload.code, upload.message);
    } else {
        const std::optional<QVariantMap> answer = upload.dataMap();
        // A successful transfer is not yet a stored file: the answer's body decides, and only
        // stored leads on to the rename.
        switch (FileProperty::uploadAnswerOf(answer)) {
            case FileProperty::UploadAnswer::stored: {
                fPrint(QStringLiteral("upload bytes success and save to remoteFilePath: ") + remote);
                const NasVoidResponse renamed = co_await files->renameFile(directory, temporary, name);
                if (!self)
                    co_return failed();
                if (renamed.success()) {
                    fPrint(QStringLiteral("rename remoteFile from ") + remote + QStringLiteral(" to ") + name +
                           QStringLiteral(" success"));
                    co_return AIShadeSaveResult{true, std::nullopt};
                }
                // A taken name gets its own text, as the user can choose another. Other rename
                // failures have their code parsed to a number, so failedWith() can recognise -6
                // and -5.
                if (renamed.nameTaken())
                    outcome = failed(QStringLiteral("保存失败，已有相同名字的文件"));
                else
                    outcome = failedWith(safetyParseInt(renamed.errorCode.value_or(QString())), renamed.errorMsg);
                break;
            }
            case FileProperty::UploadAnswer::deviceFull:
                fPrint(QStringLiteral("there is no space left for update bytes"));
                outcome = failed(QStringLiteral("保存失败，剩余空间不足"));
                break;
            case FileProperty::UploadAnswer::refused: {
                fPrint(QStringLiteral("upload bytes to remoteFilePath: ") + remote + QStringLiteral(" error actually"));
                // Shown only if the server sent it as text; otherwise the save fails without a
                // message.
                const QVariant message = answer.value_or(QVariantMap()).value(QStringLiteral("message"));
                outcome = message.typeId() == QMetaType::QString ? failed(message.toString()) : failed();
                break;
            }
        }
    }
    // Whatever part of the picture reached the NAS goes again, so no stray file is left behind.
    co_await removeTemporary(directory, temporary);
    // The clean-up's own result never replaces the outcome, so the user still learns why the save
    // failed.
    co_return outcome;
}
