/*
 * Sends small requests over one method channel and turns the replies into plain answers. The two
 * update calls share send, which prints the outcome and reduces it to a bool; the two cache calls
 * invoke the channel themselves, without an argument. The engine is looked up anew on each call,
 * and without one the call ends early with false or no value.
 */
#include "common/file/vistrel.h"

#include "common/logger/nas_zone.h"

#include <engine/engine.h>
#include <engine/method_channel.h>

namespace {
const QString kChannel = QStringLiteral("im.torvik.nas.sdk/vistrel");

// A call the other side does not implement gets fixed words here; other failures give the code and
// the message with a space between.
QString errorText(const engine::MethodResult &result)
{
    if (result.isNotImplemented())
        return QStringLiteral("not implemented");
    return result.errorCode + QLatin1Char(' ') + result.errorMessage;
}

// Sends the text as the bare argument; prints "<what> return: " or "<what> return error: ".
QCoro::Task<bool> send(QString method, QString text, QString what)
{
    // The parameters are taken by value because this coroutine suspends at the co_await below, and
    // what is still used for printing must live in its own frame until then.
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
    co_return true;
}
}  // namespace

QCoro::Task<bool> Vistrel::updateNasHost(QString host)
{
    return send(QStringLiteral("update_nas_host"), std::move(host), QStringLiteral("update nasHost"));
}

QCoro::Task<bool> Vistrel::updateNasBaseURL(QString baseUrl)
{
    return send(QStringLiteral("update_nas_baseURL"), std::move(baseUrl), QStringLiteral("update nasBaseURL"));
}

QCoro::Task<std::optional<qint64>> Vistrel::getCacheSize()
{
    engine::Engine *engine = engine::Engine::current();
    if (!engine) {
        NasZone::print(QStringLiteral("get cacheSize return error : no engine"));
        co_return std::nullopt;
    }
    const engine::MethodChannel channel(engine->messenger(), kChannel, engine::Side::App);
    const engine::MethodResult result = co_await channel.invoke(QStringLiteral("cacheSize"), QVariant());
    bool ok = false;
    const qint64 size = result.value.toLongLong(&ok);
    // Three things must hold: the call succeeded, the value converts to a number, and it is not
    // negative. A successful reply of "abc" or -1 therefore gives no size, and the value itself is
    // printed instead of an error text.
    if (!result.isSuccess() || !ok || size < 0) {
        NasZone::print(QStringLiteral("get cacheSize return error :") +
                       (result.isSuccess() ? result.value.toString() : errorText(result)));
        co_return std::nullopt;
    }
    NasZone::print(QStringLiteral("get cacheSize return: ") + QString::number(size));
    co_return size;
}

QCoro::Task<bool> Vistrel::clearCache()
{
    engine::Engine *engine = engine::Engine::current();
    if (!engine)
        co_return false;
    const engine::MethodChannel channel(engine->messenger(), kChannel, engine::Side::App);
    const engine::MethodResult result = co_await channel.invoke(QStringLiteral("clearCache"), QVariant());
    // Nothing is printed here, so the returned bool is the only trace of a failure.
    co_return result.isSuccess();
}
