#pragma once

#include "core/pelvarin/wx_file_entity.h"

#include <engine/method_channel.h>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// One chat-file listing: the files, or why there are none. A listing that failed is never an
// empty one.
struct WXFileListing
{
    QList<WXFileEntity> files;
    std::optional<QString> error;

    bool ok() const { return !error.has_value(); }
};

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

    // Configures and opens the album mini-program with the user's token and phone number after a
    // short pause; the plug-in of this build never answers.
    QCoro::Task<engine::MethodResult> initWithMiniProgramConfig(QString token, QString phone);
    QCoro::Task<engine::MethodResult> initComps();
    QCoro::Task<engine::MethodResult> test();
    // The plug-in's platform text ("iOS " and the system version); none when it answers otherwise.
    QCoro::Task<std::optional<QString>> platformVersion();

    // The chat files added since `start` (milliseconds since the epoch; -1 for all). A plug-in that
    // cannot list, a code other than "200" and an answer that does not read are failures.
    QCoro::Task<WXFileListing> fetchFiles(qint64 start);
    // The arguments fetchFiles sends for `start`.
    static QVariantMap fetchArguments(qint64 start);
    // The answer as a map: a map is copied, a JSON text of a map decoded; anything else is empty.
    static QVariantMap convertMap(const QVariant &reply, QString *error = nullptr);
    // Reads a "fetchWXFiles" answer.
    static WXFileListing readListing(const engine::MethodResult &answer);

    // The pause before the mini-program is configured; tests shorten it.
    static int s_configDelayMs;

private:
    PelvarinManager() = default;

    static QCoro::Task<engine::MethodResult> call(QString method, engine::Value arguments);
};
