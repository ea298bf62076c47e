#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;
class DialogRoute;

/**
 * The module's confirmation in the phone's alert style: title, message, "取消" and a confirm
 * button. A tap outside does nothing. Confirm closes the alert first and then runs the callback,
 * so a dialog the callback opens sits on the page. Object names: "hintTitle", "hintMessage",
 * "hintCancel", "hintConfirm".
 */
class HintUtil
{
public:
    // Shows the alert and returns at once with its route (null without a window).
    static DialogRoute *alertTwoOptions(QWidget *context, const QString &title, const QString &message,
                                        std::function<void()> onConfirm,
                                        std::optional<QString> confirmText = std::nullopt);
};
