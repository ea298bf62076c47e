#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

/**
 * The retry of the load-failed page. With a stored login it runs the host's last "auth" again,
 * with the credentials that request carried; without one it asks for the authorisation again
 * with the host's last token and type and logs in from the answer. It never pretends: when there
 * is nothing to retry with it says so. Answers the text to toast: "加载失败", "授权信息获取失败",
 * "手机号为空", or nothing.
 */
class LoadFailedRetry
{
public:
    static QCoro::Task<std::optional<QString>> retry();
    static std::optional<QString> retryWithMobile(const QString &mobile);
};
