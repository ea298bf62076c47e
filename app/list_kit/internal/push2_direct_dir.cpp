/*
 * Opens the folder page at a given path, after making sure the folder exists if the options ask
 * for that. A failed check or creation, or a missing navigator, answers false; otherwise the
 * caller waits until the page closes and gets its result.
 */
#include "list_kit/navigation.h"

#include <core/config/config.h>
#include <login/repository/login_state.h>
#include <protocol/file_list_const/file_list_const.h>
#include <protocol/http/file_http_client.h>
#include <widget/global.h>

#include <QPointer>

#include <memory>

namespace {
// Whether the folder exists afterwards; false when asking or creating failed.
QCoro::Task<bool> ensureDir(std::shared_ptr<FileHttpClient> files, QString path)
{
    const DirExistResponse exists = co_await files->isDirExist(path);
    if (!exists.success())
        co_return false;
    // A successful answer without a value counts as missing, so the folder is created.
    if (exists.data.value_or(false))
        co_return true;
    const NasVoidResponse created = co_await files->createDir(path);
    co_return created.success();
}
}  // namespace

QCoro::Task<QVariant> push2DirectDIR(QPointer<LoginState> login, DirectDirOptions options)
{
    // The root skips both the check and the creation.
    if (options.createIfNotExist && options.path != kRootDir) {
        // A client made for that user alone: a gone state sends nothing rather than the next user's token.
        const bool ready = co_await ensureDir(std::make_shared<FileHttpClient>(login.data()), options.path);
        if (!ready)
            co_return QVariant(false);
    }
    // Fetched after the wait above, so it is the navigator current at the time of opening.
    QPointer<kit::Navigator> navigator = Global::currentState();
    if (!navigator)
        co_return QVariant(false);
    // Without an entry to highlight, hlItem is passed as an invalid QVariant.
    const QVariantMap arguments{
        {QStringLiteral("title"), Config::productName()},
        {QStringLiteral("initRootPath"), options.path},
        {QStringLiteral("hlItem"), options.hlItem ? QVariant::fromValue(*options.hlItem) : QVariant()},
        {QStringLiteral("largePage"), options.largePage},
    };
    const QString route = QStringLiteral("/filelist");
    const QVariant result = co_await navigator->pushNamedForResult(route, arguments);
    co_return result;
}
