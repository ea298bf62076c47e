#pragma once

#include "widget/dialog/dialog_route.h"
#include "widget/input/input_result.h"
#include "widget/input/text_editing_value.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>

class QLineEdit;

/**
 * The dialog for typing one name: title, a field with a clear button, cancel and confirm. Confirm
 * and the keyboard's done action hand the name (spaces removed) to the callback and leave the
 * dialog open: the caller closes it once its action succeeded. Cancel closes it with a cancel
 * result; a barrier tap closes it without a value.
 *
 * The field keeps names to 255 UTF-8 bytes (cut by whole user-perceived characters) and drops the
 * characters a NAS name cannot hold as they are typed or pasted.
 * Object names: "inputTitle", "inputField", "inputClear", "inputError", "inputCancel", "inputConfirm".
 */
class CommonInputDialog : public QObject
{
    Q_OBJECT
public:
    using ResultCallback = std::function<void(InputResult)>;

    static constexpr int kNameByteLimit = 255;

    CommonInputDialog(ResultCallback callback, std::optional<QString> hintText, std::optional<QString> initialText,
                      QString title, std::optional<QString> cancelText = std::nullopt,
                      std::optional<QString> confirmText = std::nullopt, QObject *parent = nullptr);
    ~CommonInputDialog() override;

    // Opens the dialog on the module's window; completes with the value it is closed with.
    static QCoro::Task<QVariant> show(CommonInputDialog *dialog, QWidget *context = nullptr);
    // Opens it without waiting (at most one route per dialog object).
    DialogRoute *open();
    // Closes the dialog route with a value (callers do this after a successful action).
    void close(const QVariant &value = {});

    bool isEmpty() const { return m_value.text.isEmpty(); }
    const TextEditingValue &value() const { return m_value; }
    DialogRoute *route() const { return m_route; }

    // The selection a name starts with: without its extension, or all of it.
    static TextSelection initialSelection(const std::optional<QString> &text);
    // Typed or pasted text after the length limit and the character filter.
    static TextEditingValue formatEdit(const TextEditingValue &oldValue, const TextEditingValue &newValue);
    // The characters removed from names.
    static QString forbiddenPattern();

private:
    QWidget *buildContent();
    void onTextEdited();
    void refresh();

    ResultCallback m_callback;
    std::optional<QString> m_hintText;
    QString m_title;
    std::optional<QString> m_cancelText;
    std::optional<QString> m_confirmText;
    // The field's accepted value; every edit is formatted against it.
    TextEditingValue m_value;
    QPointer<DialogRoute> m_route;
    QPointer<QLineEdit> m_field;
    QPointer<QWidget> m_clear;
    QPointer<QWidget> m_error;
    QPointer<QWidget> m_confirm;
};
