#pragma once

#include <QWidget>

#include <functional>

/**
 * The page shown when the network failed: an illustration, the message and, when retrying is
 * allowed, a "点击重试" button; then a tap on the message retries too. Object names:
 * "networkTitle", "networkRetryButton".
 */
class CommonNetworkWidget : public QWidget
{
    Q_OBJECT
public:
    CommonNetworkWidget(QString title, std::function<void()> onRetry, bool retryEnabled, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_onRetry;
    bool m_retryEnabled;
};
