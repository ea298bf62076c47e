#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

/**
 * An information dialog body: an optional title, a text and one button ("知道了" unless given).
 * The button runs the callback, when set, and then closes its dialog route without a value.
 * Object names: "alertTitle", "alertContent", "alertButton".
 */
class CommonAlertWidget : public QWidget
{
    Q_OBJECT
public:
    CommonAlertWidget(std::optional<QString> title, std::optional<QString> content,
                      std::optional<QString> buttonText = std::nullopt, std::function<void()> onPressed = {},
                      QWidget *parent = nullptr);
};
