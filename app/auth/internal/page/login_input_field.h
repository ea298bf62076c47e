#pragma once

#include <QLineEdit>

/**
 * The plain text field of the activation page: no border, text 17 medium #222222, hint 17
 * #BBBBBB, input cut at the maximum length; every change of text goes to changed().
 */
class LoginInputField : public QLineEdit
{
    Q_OBJECT
public:
    LoginInputField(const QString &hintText, int maxLength, bool obscure, Qt::InputMethodHints keyboard,
                    QWidget *parent = nullptr);
    void setObscure(bool obscure);

signals:
    void changed(const QString &text);
};
