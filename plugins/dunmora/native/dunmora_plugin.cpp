/*
 * Turns the module's method calls into operations on the shared SMB client and streams transfer
 * progress back. handleMethodCall queues the work on one of three pools, and the worker shapes its
 * answer with replyFor; cancelTask and unknown methods are answered at once. A transfer is counted
 * under its task id when the call arrives and uncounted when its run ends; a cancel is kept only
 * while such a count exists, and progress callbacks look it up through keepGoing. Counts, cancels
 * and the event sink share m_mutex. The remote file kept open between pieces is closed on the
 * upload thread, whoever asks for it.
 */
#include "plugins/dunmora/native/dunmora_plugin.h"

#include <engine/event_channel.h>
#include <engine/method_channel.h>
#include <platform/smb/qz_smb_client.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

#include <cerrno>

Q_LOGGING_CATEGORY(lcDunmora, "nas.dunmora")

using platform::QZSMBClient;
using platform::QZSMBError;

namespace {

const QString kMethodChannel = QStringLiteral("im.torvik.nas.flutter/dunmora");
const QString kEventChannel = QStringLiteral("im.torvik.nas.flutter/dunmora_event");

// A missing local source of an upload.
constexpr int kSourceMissing = 5000;

// "a/b" or "/a/b" -> "a\b": the form the rename call takes.
// The share path of a "nasFilePath": the leading "/" goes, nothing else.
QString withoutLeadingSlash(const QString &path)
{
    // Only one slash goes: "/a/b" gives "a/b" and "//a" gives "/a". Separators stay as they are,
    // unlike in toShareForm.
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

// Both rename paths pass through here: "/docs/a.txt" becomes "docs\a.txt", and a path without a
// leading slash only has its separators turned.
QString toShareForm(QString path)
{
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path;
}

}  // namespace

// Hands the event channel's sink to the plug-in while the module listens.
class DunmoraStreamHandler : public engine::StreamHandler
{
public:
    // The channel shares ownership of this handler and may keep it after the messenger has deleted
    // the plug-in, so the plug-in is held by a QPointer, which then turns null.
    explicit DunmoraStreamHandler(QPointer<DunmoraPlugin> plugin) : m_plugin(std::move(plugin)) {}

    engine::MethodResult onListen(engine::Value, std::shared_ptr<engine::EventSink> sink) override
    {
        if (m_plugin)
            m_plugin->setEventSink(std::move(sink));
        return engine::MethodResult::success();
    }

    engine::MethodResult onCancel(engine::Value) override
    {
        // With an empty sink sinkProgress drops its events; the transfers themselves go on.
        if (m_plugin)
            m_plugin->setEventSink({});
        return engine::MethodResult::success();
    }

private:
    QPointer<DunmoraPlugin> m_plugin;
};

void DunmoraPlugin::registerWith(engine::PluginRegistrar registrar)
{
    engine::Messenger *messenger = registrar.messenger();
    // The constructor makes the messenger the parent, which therefore deletes the plug-in. Both
    // handlers get the QPointer, not the raw pointer, so a call arriving later is answered as not
    // implemented instead of reaching a dead object.
    QPointer<DunmoraPlugin> plugin = new DunmoraPlugin(messenger, QZSMBClient::shared());
    engine::MethodChannel(messenger, kMethodChannel, engine::Side::Native)
        .setMethodCallHandler([plugin](engine::MethodCall call, engine::Reply reply) {
            if (plugin)
                plugin->handleMethodCall(std::move(call), std::move(reply));
            else
                reply(engine::MethodResult::notImplemented());
        });
    engine::EventChannel(messenger, kEventChannel).setStreamHandler(std::make_shared<DunmoraStreamHandler>(plugin));
}

DunmoraPlugin::DunmoraPlugin(engine::Messenger *messenger, QZSMBClient &client) : QObject(messenger), m_client(client)
{
    // Downloads, file info and existence checks share these eight threads: with eight downloads
    // running, a getFileInfo waits until one of them ends.
    m_workers.setMaxThreadCount(8);
    m_connection.setMaxThreadCount(1);
    m_uploads.setMaxThreadCount(1);
    // The thread holds the remote file between pieces: it must not end while idle.
    m_uploads.setExpiryTimeout(-1);
}

DunmoraPlugin::~DunmoraPlugin()
{
    // The flag goes up first, so running transfers stop at their next progress callback. The close
    // is then queued behind the pieces already waiting. The waits must finish before the members
    // go, since the workers use this object's client reference, mutex and counts.
    m_closing = true;
    m_uploads.start([this] { m_client.closeKeptUpload(); });
    m_uploads.waitForDone();
    m_connection.waitForDone();
    m_workers.waitForDone();
}

// Adds the outcome to the call's own data. ECANCELED, ENOSPC and ENOENT become 4001, 4002 and 4003
// with fixed texts; another code, such as kSourceMissing, passes through with its own description.
// So a getFileInfo on a missing path answers result false and error_code 4003, while a success
// carries no error keys.
QVariantMap DunmoraPlugin::replyFor(const QZSMBError &error, QVariantMap data)
{
    data.insert(QStringLiteral("result"), !error);
    if (!error)
        return data;
    int code = error.code;
    QString message = error.description;
    switch (error.code) {
        case ECANCELED:
            code = 4001;
            message = QStringLiteral("canceled");
            break;
        case ENOSPC:
            code = 4002;
            message = QStringLiteral("No space left on device");
            break;
        case ENOENT:
            code = 4003;
            message = QStringLiteral("directory is deleted");
            break;
        default:
            break;
    }
    data.insert(QStringLiteral("error_code"), code);
    data.insert(QStringLiteral("error_msg"), message);
    return data;
}

void DunmoraPlugin::handleMethodCall(engine::MethodCall call, engine::Reply reply)
{
    const QVariantMap args = call.arguments.toMap();
    const QString &method = call.method;
    // Holds its own copy of reply, so a worker can answer after this method has returned. A
    // default-built error, as in answer({}), stands for success.
    auto answer = [reply](const QZSMBError &error, QVariantMap data = {}) {
        reply(engine::MethodResult::success(replyFor(error, std::move(data))));
    };

    if (method == QLatin1String("connect")) {
        const QString url = QStringLiteral("smb://") + args.value(QStringLiteral("host")).toString();
        const QString user = args.value(QStringLiteral("userName")).toString();
        const QString password = args.value(QStringLiteral("password")).toString();
        qCInfo(lcDunmora).noquote() << "connect" << QZSMBClient::redactedUrl(url);
        m_connection.start(
            [this, url, user, password, answer] { answer(m_client.connectWithUrl(url, user, password)); });
    } else if (method == QLatin1String("disconnect")) {
        m_connection.start([this, answer] { answer(m_client.disconnect()); });
    } else if (method == QLatin1String("startDownloadTask")) {
        startDownloadTask(args, std::move(reply));
    } else if (method == QLatin1String("startUploadTask")) {
        startUploadTask(args, std::move(reply));
    } else if (method == QLatin1String("cancelTask")) {
        // Ids are compared as text here and in the run counts, so a task started with the number 7
        // is found by a cancel that names "7".
        const QString taskId = args.value(QStringLiteral("taskId")).toString();
        // 0 means a download, and so does a missing category, because toInt() then gives 0.
        const bool isDownload = args.value(QStringLiteral("category")).toInt() == 0;
        qCInfo(lcDunmora) << "cancel task" << taskId;
        {
            QMutexLocker lock(&m_mutex);
            // A transfer that already ended has nothing to stop; remembering the cancel would stop
            // the next run of the same task at its first chunk.
            if ((isDownload ? m_runningDownloads : m_runningUploads).contains(taskId))
                m_taskCancelDic.insert(taskId);
        }
        // Success here only says the request was taken, whether or not a run was found. The
        // transfer still sends its own reply when it ends.
        answer({});
    } else if (method == QLatin1String("getFileInfo")) {
        const QString path = args.value(QStringLiteral("nasFilePath")).toString();
        m_workers.start([this, path, answer] {
            const auto info = m_client.fetchFileInfo(path);
            if (!info.ok()) {
                answer(info.error);
                return;
            }
            // is_directory goes out as 1 or 0, while "exist" in checkFileExist is a boolean.
            answer({}, {{QStringLiteral("size"), info.value.fileSize},
                        {QStringLiteral("is_directory"), info.value.isDirectory ? 1 : 0}});
        });
    } else if (method == QLatin1String("changeFileName")) {
        const QString source = toShareForm(args.value(QStringLiteral("sourcePath")).toString());
        const QString target = toShareForm(args.value(QStringLiteral("targetPath")).toString());
        // On the upload thread, after closing what it kept open: an open file cannot be renamed.
        m_uploads.start([this, source, target, answer] {
            m_client.closeKeptUpload();
            const QZSMBError error = m_client.changeFileName(source, target);
            if (error)
                qCWarning(lcDunmora).noquote()
                    << "rename" << source << "->" << target << "failed:" << error.description;
            answer(error);
        });
    } else if (method == QLatin1String("checkFileExist")) {
        const QString path = args.value(QStringLiteral("nasFilePath")).toString();
        m_workers.start([this, path, answer] {
            // There are three outcomes: found gives result true and exist true; ENOENT gives
            // result false, error_code 4003 and exist false; another error carries no exist key,
            // so the module can tell "not there" from "could not find out".
            const auto info = m_client.fetchFileInfo(path);
            if (info.ok())
                answer({}, {{QStringLiteral("exist"), true}});
            else if (info.error.code == ENOENT)
                answer(info.error, {{QStringLiteral("exist"), false}});
            else
                answer(info.error);
        });
    } else {
        reply(engine::MethodResult::notImplemented());
    }
}

void DunmoraPlugin::startDownloadTask(const QVariantMap &args, engine::Reply reply)
{
    // Kept as a QVariant so that progress events return the id in the type the module sent; the
    // bookkeeping uses its text form.
    const QVariant taskId = args.value(QStringLiteral("taskId"));
    const QString remote = withoutLeadingSlash(args.value(QStringLiteral("nasFilePath")).toString());
    const QString local = args.value(QStringLiteral("path")).toString();
    const qint64 offset = args.value(QStringLiteral("offset")).toLongLong();
    const qint64 size = args.value(QStringLiteral("size")).toLongLong();
    qCInfo(lcDunmora).noquote() << "download" << remote << "offset" << offset << "size" << size;
    {
        // Counted here, in the order calls arrive, so a cancel sent after this call finds it.
        QMutexLocker lock(&m_mutex);
        ++m_runningDownloads[taskId.toString()];
    }
    m_workers.start([=, this] {
        const QString id = taskId.toString();
        const QZSMBError error =
            m_client.downloadFileAppend(remote, local, offset, size, [&](qint64 bytes, qint64 total) {
                // Reports the step first, then tells the client whether to go on. A cancel
                // therefore takes effect at the next progress step, not at the moment it is sent.
                sinkProgress(bytes, total, taskId, false);
                return keepGoing(id);
            });
        // Must come before the reply: a module that restarts the same task on hearing it would
        // otherwise raise the old count to 2, and a leftover cancel would stop the new run.
        finishRun(m_runningDownloads, id);
        if (error)
            qCWarning(lcDunmora).noquote() << "download" << remote << "failed:" << error.description;
        reply(engine::MethodResult::success(replyFor(error)));
    });
}

void DunmoraPlugin::startUploadTask(const QVariantMap &args, engine::Reply reply)
{
    const QVariant taskId = args.value(QStringLiteral("taskId"));
    const QString remote = withoutLeadingSlash(args.value(QStringLiteral("nasFilePath")).toString());
    const QString local = args.value(QStringLiteral("path")).toString();
    const qint64 offset = args.value(QStringLiteral("offset")).toLongLong();
    const qint64 size = args.value(QStringLiteral("size")).toLongLong();
    qCInfo(lcDunmora).noquote() << "upload" << remote << "offset" << offset << "size" << size;
    // Raised when the call arrives, not when the piece runs, so an idle timer set by an earlier
    // piece already sees that another one is waiting.
    ++m_uploadRuns;
    {
        // Counted here, in the order calls arrive, so a cancel sent after this call finds it.
        QMutexLocker lock(&m_mutex);
        ++m_runningUploads[taskId.toString()];
    }
    m_uploads.start([=, this] {
        // Tested when the piece's turn comes, so a source deleted while it waited is noticed. A
        // directory is refused too, as isFile() is false for it.
        if (!QFileInfo(local).isFile()) {
            finishRun(m_runningUploads, taskId.toString());
            m_client.closeKeptUpload();
            closeKeptUploadWhenIdle();
            reply(engine::MethodResult::success(
                replyFor(QZSMBError::withText(kSourceMissing, QStringLiteral("源文件不存在")))));
            return;
        }
        // At offset 0 a lookup that succeeds or ends in ENOENT goes on to the upload, while a
        // refused access ends the piece with that error. A piece at offset 4096 skips the lookup
        // and continues the file.
        if (offset <= 0) {
            // Only "nothing there" or "something there" may start a fresh file; a lookup that
            // fails otherwise (rights, connection) is the answer.
            const auto info = m_client.fetchFileInfo(remote);
            if (!info.ok() && info.error.code != ENOENT) {
                qCWarning(lcDunmora).noquote() << "upload" << remote << "lookup failed:" << info.error.description;
                finishRun(m_runningUploads, taskId.toString());
                closeKeptUploadWhenIdle();
                reply(engine::MethodResult::success(replyFor(info.error)));
                return;
            }
        }
        const QString id = taskId.toString();
        // Offset 0 always writes a fresh file; appending there would duplicate what a failed
        // earlier attempt left behind.
        const QZSMBError error = m_client.uploadFile(
            local, remote, offset, size,
            [&](qint64 bytes, qint64 total) {
                // The event counts from the start of this piece: with offset 1000 and a callback
                // value of 1500 the module is told 500. The total is passed on unchanged.
                sinkProgress(bytes - offset, total, taskId, true);
                return keepGoing(id);
            },
            true);
        finishRun(m_runningUploads, id);
        closeKeptUploadWhenIdle();
        if (error)
            qCWarning(lcDunmora).noquote() << "upload" << remote << "failed:" << error.description;
        reply(engine::MethodResult::success(replyFor(error)));
    });
}

void DunmoraPlugin::closeKeptUploadWhenIdle()
{
    // Remembers how many pieces had arrived by now. If this is 5 and a sixth call comes within the
    // 200 ms, the counter reads 6 when the timer fires and the close is left out; the sixth piece
    // sets a timer of its own when it ends. With the counter still at 5, the close is queued.
    const quint64 runs = m_uploadRuns;
    // Timers live on the plug-in's thread; the close itself runs on the upload thread.
    QMetaObject::invokeMethod(
        this,
        [this, runs] {
            QTimer::singleShot(kKeptUploadIdleMs, this, [this, runs] {
                if (m_uploadRuns == runs && !m_closing)
                    m_uploads.start([this] { m_client.closeKeptUpload(); });
            });
        },
        Qt::QueuedConnection);
}

// Called from the transfer threads at each progress step. m_closing is atomic and needs no lock;
// the cancel set does, as cancelTask fills it from another thread.
bool DunmoraPlugin::keepGoing(const QString &taskId) const
{
    if (m_closing)
        return false;
    QMutexLocker lock(&m_mutex);
    return !m_taskCancelDic.contains(taskId);
}

void DunmoraPlugin::finishRun(QHash<QString, int> &running, const QString &taskId)
{
    QMutexLocker lock(&m_mutex);
    auto run = running.find(taskId);
    // Several pieces of one task may be queued together. With three counted and a cancel set, the
    // first two to end bring the count to 2 and 1 and leave the cancel for the rest; the third
    // reaches 0 and removes both, so a later run of the same id starts without it.
    if (run != running.end() && --run.value() > 0)
        return;
    running.remove(taskId);
    m_taskCancelDic.remove(taskId);
}

void DunmoraPlugin::sinkProgress(qint64 bytes, qint64 total, const QVariant &taskId, bool isUpload)
{
    std::shared_ptr<engine::EventSink> sink;
    {
        QMutexLocker lock(&m_mutex);
        // Copied under the lock and used outside it: the mutex is not held during the send, and
        // the copy keeps the sink alive if the module stops listening meanwhile.
        sink = m_eventSink;
    }
    if (!sink)
        return;
    // category uses the numbering cancelTask reads: 0 for a download, 1 for an upload.
    const QJsonObject event{
        {QStringLiteral("category"), isUpload ? 1 : 0},
        {QStringLiteral("taskId"), QJsonValue::fromVariant(taskId)},
        {QStringLiteral("progress"), QJsonObject{{QStringLiteral("bytes"), bytes}, {QStringLiteral("total"), total}}},
    };
    sink->success(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Indented)));
}

void DunmoraPlugin::setEventSink(std::shared_ptr<engine::EventSink> sink)
{
    QMutexLocker lock(&m_mutex);
    m_eventSink = std::move(sink);
}
