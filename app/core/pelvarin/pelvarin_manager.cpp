/*
 * Talks to a plug-in over a method channel: requests go through one static helper that finds the
 * current engine's messenger, and answers come back as awaitable results. A file listing takes
 * three steps: build the arguments, send them, then turn the answer into files or an error text.
 * That last step is static and needs no engine, so it can be run on a hand-made answer. The shared
 * object is created on first use, which also sends the first request.
 */
#include "core/pelvarin/pelvarin_manager.h"

#include "core/config/config.h"
#include <engine/engine.h>

#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimer>

namespace {
const QString kPelvarinChannel = QStringLiteral("torvik.im/pelvarin");
}  // namespace

int PelvarinManager::s_configDelayMs = 1000;

PelvarinManager &PelvarinManager::get()
{
    // The initializer of a function-local static runs once, so repeated calls do not send
    // initComps again. The object is never deleted.
    static PelvarinManager *manager = [] {
        auto *created = new PelvarinManager();
        unownedStart(created->initComps());
        return created;
    }();
    return *manager;
}

// Looks the engine up on every call instead of keeping it. Without an engine or messenger the
// answer is notImplemented, which readListing then reports as a missing plug-in. The parameters
// are values because the coroutine can outlive the caller's variables.
QCoro::Task<engine::MethodResult> PelvarinManager::call(QString method, engine::Value arguments)
{
    engine::Engine *engine = engine::Engine::current();
    engine::Messenger *messenger = engine ? engine->messenger() : nullptr;
    if (!messenger)
        co_return engine::MethodResult::notImplemented();
    co_return co_await engine::MethodChannel(messenger, kPelvarinChannel, engine::Side::App)
        .invoke(std::move(method), std::move(arguments));
}

QCoro::Task<engine::MethodResult> PelvarinManager::initComps()
{
    return call(QStringLiteral("initComps"), {});
}

QCoro::Task<engine::MethodResult> PelvarinManager::test()
{
    return call(QStringLiteral("test"), {});
}

QCoro::Task<std::optional<QString>> PelvarinManager::platformVersion()
{
    // The two words themselves; the plug-in reads neither.
    QVariantList arguments;
    arguments << QString::fromLatin1("token") << QString::fromLatin1("phone");
    const engine::MethodResult answer = co_await call(QString::fromLatin1("getPlatformVersion"), arguments);
    // A successful answer that is not text, such as a number, also gives no version.
    if (!answer.isSuccess() || answer.value.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer.value.toString();
}

QCoro::Task<engine::MethodResult> PelvarinManager::initWithMiniProgramConfig(QString token, QString phone)
{
    wxPrint(QStringLiteral("启动sdk"));
    QTimer delay;
    delay.setSingleShot(true);
    delay.start(s_configDelayMs);
    // Suspends this coroutine without blocking the thread. The configuration values are read after
    // the pause, and the argument list is positional: key, secret, token, phone.
    co_await delay;
    QVariantList arguments;
    arguments << Config::miniProgramAppKey() << Config::miniProgramAppSecret() << token << phone;
    co_return co_await call(QStringLiteral("initWithMiniProgramConfig"), arguments);
}

QVariantMap PelvarinManager::fetchArguments(qint64 start)
{
    // Values below -1 are raised to -1, so -5 is sent as -1 while 0 stays 0.
    return {{QStringLiteral("type"), -1},
            {QStringLiteral("start"), start < -1 ? qint64(-1) : start},
            {QStringLiteral("end"), -1}};
}

// Sets the error only for text that fails to decode to an object. Another kind of value gives an
// empty map without an error, which readListing then catches at the missing "code".
QVariantMap PelvarinManager::convertMap(const QVariant &reply, QString *error)
{
    if (reply.typeId() == QMetaType::QVariantMap)
        return reply.toMap();
    if (reply.typeId() == QMetaType::QString) {
        QJsonParseError parse;
        const QJsonDocument document = QJsonDocument::fromJson(reply.toString().toUtf8(), &parse);
        if (parse.error != QJsonParseError::NoError || !document.isObject()) {
            if (error)
                *error = QStringLiteral("FormatException: the answer is no JSON object");
            return {};
        }
        return document.object().toVariantMap();
    }
    return {};
}

WXFileListing PelvarinManager::readListing(const engine::MethodResult &answer)
{
    WXFileListing listing;
    if (!answer.isSuccess()) {
        listing.error = answer.isNotImplemented()
                            ? QStringLiteral("MissingPluginException: fetchWXFiles not implemented")
                            : QStringLiteral("PlatformException(%1, %2)").arg(answer.errorCode, answer.errorMessage);
        wxPrint(QStringLiteral("fetchFiles(type: null) failure"), *listing.error, QString());
        return listing;
    }
    QString error;
    const QVariantMap map = convertMap(answer.value, &error);
    if (!error.isEmpty()) {
        listing.error = error;
        return listing;
    }
    const QVariant code = map.value(QStringLiteral("code"));
    // The code must be text: a numeric 200 ends here as a type error, before the comparison below.
    if (code.typeId() != QMetaType::QString) {
        listing.error = QStringLiteral("TypeError: \"code\" is missing or not a text");
        return listing;
    }
    const QVariant msg = map.value(QStringLiteral("msg"));
    const QString message = msg.typeId() == QMetaType::QString ? msg.toString() : QStringLiteral("null");
    if (code.toString() != QLatin1String("200")) {
        wxPrint(QStringLiteral("fetchFiles(type: null) failure with code: %1, msg: %2").arg(code.toString(), message));
        listing.error = QStringLiteral("listing refused with code %1").arg(code.toString());
        return listing;
    }
    // A missing "data" is not a failure: fromData gives an empty list for it, so the listing is ok
    // with no files.
    const std::optional<QList<WXFileEntity>> files = WXFileEntity::fromData(map.value(QStringLiteral("data")), &error);
    if (!files) {
        listing.error = error;
        return listing;
    }
    listing.files = *files;
    wxPrint(QStringLiteral("fetchFiles(type: null) success with files.count: %1").arg(files->size()));
    return listing;
}

QCoro::Task<WXFileListing> PelvarinManager::fetchFiles(qint64 start)
{
    const engine::MethodResult answer = co_await call(QStringLiteral("fetchWXFiles"), fetchArguments(start));
    co_return readListing(answer);
}
