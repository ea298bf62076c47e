/*
 * Sends SMB operations to the plug-in over a method channel and routes its progress events back to
 * the listener of the transfer concerned. Each operation packs its arguments into a map and goes
 * through call(), which turns engine errors, missing handlers and malformed answers into a failed
 * SmbCallResult. Events take a separate path: they are decoded, checked, and matched by category
 * and task id against two listener maps. Both paths depend on messenger(), which moves the event
 * subscription whenever the current engine's messenger has changed.
 */
#include "core/internal/dunmora/dunmora.h"

#include <engine/engine.h>
#include <engine/event_channel.h>
#include <engine/method_channel.h>
#include <engine/value.h>

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>

namespace {

const QString kMethodChannel = QStringLiteral("im.torvik.nas.flutter/dunmora");
const QString kEventChannel = QStringLiteral("im.torvik.nas.flutter/dunmora_event");

// Text is decoded as a JSON object; a map is taken as it is; anything else is no map. Text that
// is not a JSON object is malformed (*problem set).
std::optional<QVariantMap> convertMap(const QVariant &value, QString *problem)
{
    // toByteArray encodes a QString as UTF-8, so text and bytes go through the same parser. Valid
    // JSON that is no object, such as [1,2], is a problem as well.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(value.toByteArray(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            *problem = QStringLiteral("answer is not a JSON object");
            return std::nullopt;
        }
        return doc.object().toVariantMap();
    }
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    // Reached by a null value, for example: no map, but no problem either, so callers can tell an
    // absent answer from a broken one.
    return std::nullopt;
}

QString asJson(const std::optional<QVariantMap> &map)
{
    if (!map)
        return QStringLiteral("null");
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*map)).toJson(QJsonDocument::Compact));
}

std::optional<int> narrowToInt(qint64 n)
{
    // A plain cast could turn 4294967296 into 0, which is the download category; here it gives no
    // value instead.
    return n >= INT_MIN && n <= INT_MAX ? std::optional<int>(int(n)) : std::nullopt;
}

}  // namespace

void TaskProgressListener::progress(qint64 bytes, qint64 total) const
{
    if (onProgress)
        onProgress(bytes, total);
    // Completion is exact equality, so 100 of 100 completes and so does 0 of 0 for an empty file.
    // It runs after onProgress, so the last counts are delivered before the listener is dropped.
    if (bytes == total && onComplete)
        onComplete();
}

TaskProgressNotification TaskProgressNotification::fromJson(const std::optional<QVariantMap> &map, QString *problem)
{
    if (!map)
        return {};
    // Unreadable "progress" text is treated like a missing one: the event is passed over without
    // being reported as malformed.
    QString ignored;
    const std::optional<QVariantMap> progress = convertMap(map->value(QStringLiteral("progress")), &ignored);
    if (!progress)
        return {};
    // A category past 32 bits is no category (never cut to a listener's), and counts are bytes.
    const std::optional<qint64> wideCategory = engine::int64Value(map->value(QStringLiteral("category")));
    const std::optional<int> category = wideCategory ? narrowToInt(*wideCategory) : std::nullopt;
    const QVariant taskId = map->value(QStringLiteral("taskId"));
    const std::optional<qint64> bytes = engine::int64Value(progress->value(QStringLiteral("bytes")));
    const std::optional<qint64> total = engine::int64Value(progress->value(QStringLiteral("total")));
    // A missing field fails like one of the wrong type, and a numeric taskId is not converted to
    // text. Nothing is filled in before these checks, so a rejected event stays empty.
    if (!category || taskId.typeId() != QMetaType::QString || !bytes || !total) {
        *problem = QStringLiteral("progress event with unexpected field types");
        return {};
    }
    if (*bytes < 0 || *total < 0) {
        *problem = QStringLiteral("progress event with a negative count");
        return {};
    }
    TaskProgressNotification n;
    // Setting the category is what makes isEmpty() false.
    n.category = category;
    n.taskId = taskId.toString();
    n.bytes = *bytes;
    n.total = *total;
    return n;
}

Dunmora &Dunmora::instance()
{
    // Created on first use and never deleted, so it is still there while other static objects are
    // destroyed at exit.
    static Dunmora *client = new Dunmora();
    return *client;
}

Dunmora::Dunmora()
{
    // Without a running engine this does nothing, and the first call that finds one subscribes
    // through messenger().
    listenForProgress(messenger());
}

void Dunmora::print(const QString &message)
{
    qDebug().noquote() << QStringLiteral("SMBConnectPlugin ") + message;
}

engine::Messenger *Dunmora::messenger()
{
    engine::Engine *engine = engine::Engine::current();
    engine::Messenger *current = engine ? engine->messenger() : nullptr;
    // A change of engine is noticed here, at the next operation, not at the moment it happens.
    // m_listening becomes null when its messenger is destroyed, so a new messenger at the same
    // address still counts as new.
    if (current && current != m_listening)
        listenForProgress(current);
    return current;
}

void Dunmora::listenForProgress(engine::Messenger *messenger)
{
    if (!messenger)
        return;
    // The old subscription has to be cancelled before m_listening is overwritten, because its
    // number belongs to that messenger. If the messenger is already gone there is nothing to
    // cancel on.
    if (m_listening && m_subscription)
        engine::EventChannel(m_listening, kEventChannel).cancel(m_subscription);
    m_listening = messenger;
    QPointer<Dunmora> self(this);
    m_subscription = engine::EventChannel(messenger, kEventChannel)
                         .listen(QStringLiteral("listenTaskProgress"), [self](engine::StreamEvent event) {
                             // The guard covers events that arrive after this object is gone.
                             // Events of other kinds than data are ignored.
                             if (self && event.kind == engine::StreamEvent::Kind::Data)
                                 self->handleEvent(event.value);
                         });
}

void Dunmora::handleEvent(const QVariant &event)
{
    QString problem;
    const std::optional<QVariantMap> map = convertMap(event, &problem);
    if (map)
        print(QStringLiteral(">> receive progress notification: ") + asJson(map));
    // If the event could not be decoded, fromJson gets no map and leaves the problem text alone,
    // so the reason found by convertMap is the one logged below.
    const TaskProgressNotification n = TaskProgressNotification::fromJson(map, &problem);
    if (!problem.isEmpty())
        print(QStringLiteral(">> dropped progress notification: ") + problem);
    // This must come before the category is dereferenced, as an empty notification has none.
    if (n.isEmpty())
        return;
    QHash<QString, TaskProgressListener> *listeners = listenersOf(*n.category);
    if (!listeners)
        return;
    const auto it = listeners->constFind(n.taskId);
    // An event that arrives after its listener was removed, by completion or a cancel, ends here.
    if (it == listeners->constEnd())
        return;
    // A copy: completing removes the entry while it runs.
    const TaskProgressListener listener = *it;
    listener.progress(n.bytes, n.total);
}

QHash<QString, TaskProgressListener> *Dunmora::listenersOf(int category)
{
    // These numbers are the plug-in's categories, as sent in its events and in cancelTask. An
    // unknown one gives null, which callers must check.
    if (category == 0)
        return &m_downloadListeners;
    if (category == 1)
        return &m_uploadListeners;
    return nullptr;
}

bool Dunmora::hasListener(int category, const QString &taskId) const
{
    // Repeats the mapping of listenersOf, which is not const; a new category has to be added in
    // both places.
    if (category == 0)
        return m_downloadListeners.contains(taskId);
    if (category == 1)
        return m_uploadListeners.contains(taskId);
    return false;
}

void Dunmora::addTaskListener(int category, const QString &taskId, std::function<void(qint64, qint64)> onProgress)
{
    QHash<QString, TaskProgressListener> *listeners = listenersOf(category);
    if (!listeners)
        return;
    QPointer<Dunmora> self(this);
    // Inserting replaces an earlier listener with the same id in this category, while an upload
    // and a download may share an id. The completion callback holds its own copy of the id, since
    // it runs long after this call returns.
    listeners->insert(taskId, TaskProgressListener{std::move(onProgress), [self, category, taskId] {
                                                       if (self)
                                                           self->removeTaskListener(category, taskId);
                                                   }});
}

void Dunmora::removeTaskListener(int category, const QString &taskId)
{
    if (QHash<QString, TaskProgressListener> *listeners = listenersOf(category))
        listeners->remove(taskId);
}

QCoro::Task<SmbCallResult> Dunmora::call(QString method, QVariantMap arguments)
{
    // Parameters are taken by value because the coroutine outlives the caller's arguments once it
    // suspends. Fetching the messenger first also puts the progress subscription on the current
    // engine before the plug-in is asked to start anything.
    engine::Messenger *target = messenger();
    if (!target)
        co_return SmbCallResult{std::nullopt, QStringLiteral("MissingPluginException: no engine")};
    const engine::MethodResult answer =
        co_await engine::MethodChannel(target, kMethodChannel, engine::Side::App).invoke(method, arguments);
    if (answer.isError())
        co_return SmbCallResult{std::nullopt, answer.errorCode + QLatin1Char(' ') + answer.errorMessage};
    if (answer.isNotImplemented())
        co_return SmbCallResult{std::nullopt, QStringLiteral("MissingPluginException: ") + method};
    QString problem;
    const std::optional<QVariantMap> map = convertMap(answer.value, &problem);
    // Only malformed text stops here. An answer without a map goes on to
    // NasSmbResponse::fromAnswer, which decides what it means.
    if (!problem.isEmpty())
        co_return SmbCallResult{std::nullopt, problem};
    print(QStringLiteral(">> invoke method[") + method + QStringLiteral("] return: ") + asJson(map));
    std::optional<NasSmbResponse> response = NasSmbResponse::fromAnswer(map, &problem);
    if (!response)
        co_return SmbCallResult{std::nullopt, problem};
    co_return SmbCallResult{std::move(response), {}};
}

QCoro::Task<SmbCallResult> Dunmora::connect(QString host, QString userName, QString password, QString sharename)
{
    // The keys are the names the plug-in reads, so they must change on both sides together. This
    // method hides QObject::connect inside the class, so a signal connection made here needs the
    // QObject:: prefix.
    return call(QStringLiteral("connect"), {{QStringLiteral("host"), host},
                                            {QStringLiteral("userName"), userName},
                                            {QStringLiteral("password"), password},
                                            {QStringLiteral("sharename"), sharename}});
}

QCoro::Task<SmbCallResult> Dunmora::disconnect(QString host, bool permanent)
{
    return call(QStringLiteral("disconnect"), {{QStringLiteral("host"), host}, {QStringLiteral("permanent"), permanent}});
}

QCoro::Task<SmbCallResult> Dunmora::checkFileExistForPath(QString nasFilePath)
{
    return call(QStringLiteral("checkFileExist"), {{QStringLiteral("nasFilePath"), nasFilePath}});
}

QCoro::Task<SmbCallResult> Dunmora::changeFileName(QString sourcePath, QString targetPath)
{
    return call(QStringLiteral("changeFileName"),
                {{QStringLiteral("sourcePath"), sourcePath}, {QStringLiteral("targetPath"), targetPath}});
}

QCoro::Task<SmbCallResult> Dunmora::startUploadTaskForPath(QString taskId, QString nasFilePath, QString path,
                                                           qint64 offset, qint64 size,
                                                           std::function<void(qint64, qint64)> onProgress)
{
    // Category 1 must match the category in the plug-in's upload events, or they would find no
    // listener.
    addTaskListener(1, taskId, std::move(onProgress));
    return call(QStringLiteral("startUploadTask"), {{QStringLiteral("taskId"), taskId},
                                                    {QStringLiteral("nasFilePath"), nasFilePath},
                                                    {QStringLiteral("path"), path},
                                                    {QStringLiteral("offset"), offset},
                                                    {QStringLiteral("size"), size}});
}

QCoro::Task<SmbCallResult> Dunmora::startDownloadTask(QString taskId, QString nasFilePath, QString path, qint64 offset,
                                                      qint64 size, std::function<void(qint64, qint64)> onProgress)
{
    // Category 0 files the listener under downloads, apart from any upload with the same id.
    addTaskListener(0, taskId, std::move(onProgress));
    return call(QStringLiteral("startDownloadTask"), {{QStringLiteral("taskId"), taskId},
                                                      {QStringLiteral("nasFilePath"), nasFilePath},
                                                      {QStringLiteral("path"), path},
                                                      {QStringLiteral("offset"), offset},
                                                      {QStringLiteral("size"), size}});
}

QCoro::Task<SmbCallResult> Dunmora::cancelTask(int category, QString taskId)
{
    // The client may be destroyed while the answer is awaited; the result is still returned, and
    // only the listener clean-up is skipped.
    QPointer<Dunmora> self(this);
    const QVariantMap arguments{{QStringLiteral("category"), category}, {QStringLiteral("taskId"), taskId}};
    const SmbCallResult result = co_await call(QStringLiteral("cancelTask"), arguments);
    // After a failed cancel the transfer may still be running, so its listener stays and keeps
    // receiving progress.
    if (self && result.succeeded())
        self->removeTaskListener(category, taskId);
    co_return result;
}
