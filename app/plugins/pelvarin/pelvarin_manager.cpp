/*
 * Sends named calls to the plug-in over one method channel and passes its answers back. The
 * requests all go through call(), which looks up the current engine each time, so no engine is
 * kept between calls.
 */
#include "plugins/pelvarin/pelvarin_manager.h"

#include <engine/engine.h>

namespace {
const QString kPelvarinChannel = QStringLiteral("torvik.im/pelvarin");
}  // namespace

PelvarinManager &PelvarinManager::get()
{
    // Never deleted, so the reference stays valid until the process ends.
    static PelvarinManager *manager = [] {
        auto *created = new PelvarinManager();
        created->initComps().then([](const engine::MethodResult &) {});
        return created;
    }();
    return *manager;
}

QCoro::Task<engine::MethodResult> PelvarinManager::call(QString method, engine::Value arguments)
{
    engine::Engine *engine = engine::Engine::current();
    engine::Messenger *messenger = engine ? engine->messenger() : nullptr;
    // Without an engine or its messenger the task finishes at once with "not implemented" instead
    // of waiting.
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
    // The type is tested first because toString() would also turn a number such as 17 into text.
    if (!answer.isSuccess() || answer.value.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer.value.toString();
}
