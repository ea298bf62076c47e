/*
 * Sends address, cache and cover requests to the video proxy over one named engine channel and
 * reduces each outcome to a plain value. A call looks up the current engine, opens a channel on
 * its messenger and awaits a single invoke; those that return data then check the type of the
 * answer. The two host updates share send(), which needs only success or failure, while the others
 * repeat the steps because they read the returned value. Nothing is kept between calls, so they
 * may come in any order.
 */
#include "http/file/vistrel.h"

#include <core/logger/nas_zone.h>

#include <engine/engine.h>
#include <engine/method_channel.h>
#include <redact/redact.h>

#include <algorithm>

namespace {
const QString kChannel = QStringLiteral("im.torvik.nas.sdk/vistrel");

// Called only for results that are not successes. A call the other side does not implement is
// tested first and gets a fixed text; other errors read as code and message, so code "E1" with
// message "busy" gives "E1 busy".
QString errorText(const engine::MethodResult &result)
{
    if (result.isNotImplemented())
        return QStringLiteral("not implemented");
    return result.errorCode + QLatin1Char(' ') + result.errorMessage;
}

// Sends the text as the bare argument; prints "<what> return: " or "<what> return error: ".
QCoro::Task<bool> send(QString method, QString text, QString what)
{
    // Looked up per call, since the messenger is taken from it below and a missing engine must end
    // the call before that.
    engine::Engine *engine = engine::Engine::current();
    if (!engine) {
        NasZone::print(what + QStringLiteral(" return error: no engine"));
        co_return false;
    }
    const engine::MethodChannel channel(engine->messenger(), kChannel, engine::Side::App);
    const engine::MethodResult result = co_await channel.invoke(method, text);
    if (!result.isSuccess()) {
        NasZone::print(what + QStringLiteral(" return error: ") + errorText(result));
        co_return false;
    }
    NasZone::print(what + QStringLiteral(" return: ") + result.value.toString());
    // True means the call succeeded; the returned value is only printed, so even an answer of
    // false counts as success here.
    co_return true;
}
}  // namespace

QCoro::Task<bool> Vistrel::updateNasHost(QString host)
{
    // No coroutine of its own: send() takes its texts by value and keeps them in its frame, so
    // nothing here has to outlive the wait.
    return send(QStringLiteral("update_nas_host"), std::move(host), QStringLiteral("update nasHost"));
}

QCoro::Task<bool> Vistrel::updateNasBaseURL(QString baseUrl)
{
    return send(QStringLiteral("update_nas_baseURL"), std::move(baseUrl), QStringLiteral("update nasBaseURL"));
}

QCoro::Task<qint64> Vistrel::getCacheSize()
{
    engine::Engine *engine = engine::Engine::current();
    if (!engine) {
        NasZone::print(QStringLiteral("get cacheSize return error : no engine"));
        co_return 0;
    }
    const engine::MethodChannel channel(engine->messenger(), kChannel, engine::Side::App);
    const engine::MethodResult result = co_await channel.invoke(QStringLiteral("cacheSize"), QVariant());
    if (!result.isSuccess()) {
        NasZone::print(QStringLiteral("get cacheSize return error :") + errorText(result));
        co_return 0;
    }
    NasZone::print(QStringLiteral("get cacheSize return: ") + result.value.toString());
    // Only an integer answer is a size; a text that spells one is not.
    switch (result.value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            // A negative count is raised to 0, so an answer of -1 gives 0 and callers never see a
            // size below zero.
            co_return std::max<qint64>(0, result.value.toLongLong());
        default:
            co_return 0;
    }
}

QCoro::Task<bool> Vistrel::clearCache()
{
    engine::Engine *engine = engine::Engine::current();
    if (!engine) {
        NasZone::print(QStringLiteral("clear cache return error : no engine"));
        co_return false;
    }
    const engine::MethodChannel channel(engine->messenger(), kChannel, engine::Side::App);
    const engine::MethodResult result = co_await channel.invoke(QStringLiteral("clearCache"), QVariant());
    if (!result.isSuccess()) {
        NasZone::print(QStringLiteral("clear cache return error :") + errorText(result));
        co_return false;
    }
    NasZone::print(QStringLiteral("clear cache return: ") + result.value.toString());
    // The type is tested first because toBool() alone would also turn the number 1 or the text
    // "yes" into true.
    const bool cleared = result.value.typeId() == QMetaType::Bool && result.value.toBool();
    co_return cleared;
}

QCoro::Task<QString> Vistrel::convertURL(QString sourceUrl)
{
    engine::Engine *engine = engine::Engine::current();
    QString failure;
    if (engine) {
        const engine::MethodChannel channel(engine->messenger(), kChannel, engine::Side::App);
        const QVariantMap arguments{{QStringLiteral("sourceURL"), sourceUrl}};
        const engine::MethodResult result = co_await channel.invoke(QStringLiteral("convertURL"), arguments);
        // An empty text returns the source without a log line; a success of another type falls
        // through and is logged as "null".
        if (result.isSuccess() && result.value.typeId() == QMetaType::QString) {
            const QString converted = result.value.toString();
            co_return converted.isEmpty() ? sourceUrl : converted;
        }
        failure = result.isSuccess() ? QStringLiteral("null") : errorText(result);
    } else {
        failure = QStringLiteral("no engine");
    }
    // The source may carry an SMB password or a transfer token: only its redacted form is printed.
    NasZone::print(QStringLiteral("convert ") + Redact::address(sourceUrl) + QStringLiteral(" Fail with ") + failure);
    co_return sourceUrl;
}

QCoro::Task<std::optional<QByteArray>> Vistrel::requestVideoCoverImage(QString videoUrl)
{
    engine::Engine *engine = engine::Engine::current();
    // The plug-in never answers a call without an address, so none is sent.
    if (!engine || videoUrl.isEmpty()) {
        NasZone::print(QStringLiteral("request VideoCover return error :") +
                       (engine ? QStringLiteral("no address") : QStringLiteral("no engine")));
        co_return std::nullopt;
    }
    const engine::MethodChannel channel(engine->messenger(), kChannel, engine::Side::App);
    const QVariantMap arguments{{QStringLiteral("videoURL"), videoUrl}};
    const engine::MethodResult result = co_await channel.invoke(QStringLiteral("request_video_cover"), arguments);
    if (!result.isSuccess()) {
        NasZone::print(QStringLiteral("request VideoCover return error :") + errorText(result));
        co_return std::nullopt;
    }
    // A success can still carry no image. An empty byte array passes this test and comes back as a
    // present but empty value, so having a value does not prove there are bytes to decode.
    if (result.value.typeId() != QMetaType::QByteArray) {
        NasZone::print(QStringLiteral("request VideoCover return null"));
        co_return std::nullopt;
    }
    NasZone::print(QStringLiteral("request VideoCover return "));
    co_return result.value.toByteArray();
}

QCoro::Task<QString> StreamEx::convert(QString sourceUrl)
{
    return Vistrel::convertURL(std::move(sourceUrl));
}
