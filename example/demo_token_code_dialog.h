#pragma once

#include <QString>

#include <functional>
#include <optional>

class QInputDialog;
class QWidget;

// The demo host's answer to the module's request for a token code: a dialog filled with the code
// the fake operator accepts. The reply is called exactly once: with the text when OK is pressed on
// a non-empty text, else with none (cancel, close, or the dialog going with its parent).
class DemoTokenCodeDialog
{
public:
    using Reply = std::function<void(std::optional<QString> tokenCode)>;

    // Opens the dialog (never exec()'d) and returns it; it deletes itself once closed.
    static QInputDialog *ask(QWidget *parent, const QString &prefilled, Reply reply);
};
