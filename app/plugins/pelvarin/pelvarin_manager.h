#pragma once

#include <engine/method_channel.h>

#include <QCoroTask>
#include <QString>

#include <optional>

/**
 * The module's side of the album mini-program plug-in ("torvik.im/pelvarin"). One object per
 * process, on the UI thread; it reaches the plug-in through the current engine. The plug-in sends
 * no reply to "initComps" and "test", so their tasks finish only with a plug-in that does answer;
 * callers start them without waiting.
 */
class PelvarinManager
{
public:
    // The first call also starts "initComps" without waiting for it.
    static PelvarinManager &get();

    QCoro::Task<engine::MethodResult> initComps();
    QCoro::Task<engine::MethodResult> test();
    // The plug-in's platform text ("iOS " and the system version); none when it answers otherwise.
    QCoro::Task<std::optional<QString>> platformVersion();

private:
    PelvarinManager() = default;

    static QCoro::Task<engine::MethodResult> call(QString method, engine::Value arguments);
};
