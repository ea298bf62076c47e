#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

/**
 * A yes/no question body: title, message (or a widget built by the caller in its place) and the
 * buttons "取消" and "确定". Confirm closes the dialog route with true, cancel with false.
 * Object names: "promptTitle", "promptMessage", "promptCancel", "promptConfirm".
 */
class CommonPromptWidget : public QWidget
{
    Q_OBJECT
public:
    using MessageBuilder = std::function<QWidget *(QWidget *parent)>;

    CommonPromptWidget(std::optional<QString> title, std::optional<QString> message,
                       std::optional<QString> confirmText = std::nullopt,
                       std::optional<QString> cancelText = std::nullopt, MessageBuilder messageBuilder = {},
                       QWidget *parent = nullptr);
};
