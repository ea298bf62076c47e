/*
 * Connects a method channel to a video transformer: a call is matched by name, its arguments are
 * checked where it takes some, and the outcome goes back through the reply. Cover and cache size
 * requests answer from a callback holding its own copy of the reply; the other calls answer before
 * the handler returns. The transformer is held by reference, so it must outlive the plug-in.
 */
#include "plugins/vistrel/native/vistrel_plugin.h"

#include <QZVideoTransformer/qz_video_transformer.h>
#include <engine/method_channel.h>

#include <QBuffer>
#include <QPointer>

namespace {

const QString kChannel = QStringLiteral("im.torvik.nas.sdk/vistrel");

engine::MethodResult badArguments(const QString &what)
{
    return engine::MethodResult::error(QStringLiteral("4000"), what);
}

}  // namespace

bool VistrelPlugin::registerWith(const engine::PluginRegistrar &registrar)
{
    return registerWith(registrar, QZVideoTransformer::shared());
}

bool VistrelPlugin::registerWith(const engine::PluginRegistrar &registrar, QZVideoTransformer &transformer)
{
    // The messenger, as parent, deletes the plug-in. The QPointer then reads null, so a later call
    // gets "not implemented" instead of reaching a deleted object.
    QPointer<VistrelPlugin> plugin = new VistrelPlugin(transformer, registrar.messenger());
    engine::MethodChannel(registrar.messenger(), kChannel, engine::Side::Native)
        .setMethodCallHandler([plugin](engine::MethodCall call, engine::Reply reply) {
            if (plugin)
                plugin->handleMethodCall(call, reply);
            else
                reply(engine::MethodResult::notImplemented());
        });
    return transformer.setup();
}

VistrelPlugin::VistrelPlugin(QZVideoTransformer &transformer, QObject *parent)
    : QObject(parent), m_transformer(transformer)
{
}

void VistrelPlugin::handleMethodCall(const engine::MethodCall &call, const engine::Reply &reply)
{
    const QString &method = call.method;
    if (method == QLatin1String("convertURL")) {
        const QVariantMap args = call.arguments.toMap();
        // The type is checked without conversion: a number is refused, while an empty string
        // passes on to the transformer.
        if (call.arguments.typeId() != QMetaType::QVariantMap ||
            args.value(QStringLiteral("sourceURL")).typeId() != QMetaType::QString) {
            reply(badArguments(QStringLiteral("sourceURL missing")));
            return;
        }
        const std::optional<QString> proxy =
            m_transformer.proxyUrlFrom(args.value(QStringLiteral("sourceURL")).toString());
        reply(engine::MethodResult::success(proxy ? QVariant(*proxy) : QVariant()));
    } else if (method == QLatin1String("request_video_cover")) {
        const QString address = call.arguments.toMap().value(QStringLiteral("videoURL")).toString();
        // Looser than the check above: the number 5 has already become "5" and passes, while a
        // missing or empty value is refused.
        if (call.arguments.typeId() != QMetaType::QVariantMap || address.isEmpty()) {
            reply(badArguments(QStringLiteral("videoURL missing")));
            return;
        }
        // The reply is captured by value because the callback may run after this method returns
        // and its reference parameter is gone.
        m_transformer.getVideoCoverImage(address, [reply](std::optional<QImage> image) {
            if (!image) {
                reply(engine::MethodResult::success());
                return;
            }
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // A failed encoding, as for a null image, answers null like a missing cover, not an
            // error.
            const bool ok = image->save(&buffer, "PNG");
            reply(engine::MethodResult::success(ok ? QVariant(png) : QVariant()));
        });
    } else if (method == QLatin1String("clearCache")) {
        m_transformer.cleanCache();
        reply(engine::MethodResult::success(true));
    } else if (method == QLatin1String("cacheSize")) {
        m_transformer.getCacheSizeWithCompletion(
            [reply](qint64 size) { reply(engine::MethodResult::success(QVariant::fromValue<qint64>(size))); });
    } else if (method == QLatin1String("update_nas_host")) {
        // An argument of another type leaves the host unchanged; the answer is true either way.
        if (call.arguments.typeId() == QMetaType::QString)
            m_transformer.setNasHttpHost(call.arguments.toString());
        reply(engine::MethodResult::success(true));
    } else {
        reply(engine::MethodResult::notImplemented());
    }
}
