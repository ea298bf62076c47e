#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CancelToken;

// One way to stop a running transfer piece, whichever transport carries it.
class TaskProxyBase
{
public:
    virtual ~TaskProxyBase() = default;
    virtual void cancel(const std::optional<QString> &reason = std::nullopt) = 0;
};

// Stops an HTTP transfer through its request's cancel token.
class HttpTaskProxy : public TaskProxyBase
{
public:
    explicit HttpTaskProxy(CancelToken *cancelToken);
    void cancel(const std::optional<QString> &reason = std::nullopt) override;
    CancelToken *cancelToken() const { return m_cancelToken; }

private:
    QPointer<CancelToken> m_cancelToken;
};

// Stops an SMB transfer through the callback its transport installs; the reason is not passed on.
class SMBTaskProxy : public TaskProxyBase
{
public:
    std::function<void(const QString &)> cancelCallback;
    void cancel(const std::optional<QString> &reason = std::nullopt) override;
};

/**
 * The cancel handle a task keeps for its whole life; for each transfer it holds the proxy of the
 * transport that carries it. Without one, cancelling does nothing.
 */
class TaskCancelProxy
{
public:
    std::shared_ptr<TaskProxyBase> proxy;
    void cancel(const std::optional<QString> &reason = std::nullopt);
};
