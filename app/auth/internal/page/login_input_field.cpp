/*
 * A frameless QLineEdit whose look, length limit and input hints are fixed at construction, while
 * setObscure() can switch the masking later.
 */
#include "auth/internal/page/login_input_field.h"

#include <widget/widget_style.h>

#include <kit/screen_util.h>

using namespace WidgetStyle;

LoginInputField::LoginInputField(const QString &hintText, int maxLength, bool obscure,
                                 Qt::InputMethodHints keyboard, QWidget *parent)
    : QLineEdit(parent)
{
    setPlaceholderText(hintText);
    setMaxLength(maxLength);
    setInputMethodHints(keyboard);
    setFont(makeFont(17_sp, 500));
    setFrame(false);
    setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:#222222;padding-bottom:2px;}"));
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, QColor(0xBB, 0xBB, 0xBB));
    setPalette(pal);
    setObscure(obscure);
    // textChanged also fires for text set by code, so changed() reports more than typing.
    // Connecting last keeps the set-up above from being reported.
    connect(this, &QLineEdit::textChanged, this, &LoginInputField::changed);
}

void LoginInputField::setObscure(bool obscure)
{
    setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
}
