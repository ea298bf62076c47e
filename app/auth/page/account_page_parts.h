#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// Small parts the account management and sub-account list pages share.
namespace AccountPageParts {

// A settings row 60 high: the title on the left, a tail (value widget, then an optional chevron)
// on the right; a tail with an action reacts to taps. Object name of the row: name; its value
// label (when the tail is text): name + "Value".
QWidget *settingRow(const QString &name, const QString &title, QWidget *value, bool arrow,
                    std::function<void()> onTap, QWidget *parent);
// A right-aligned value text, one line, at most 200 wide.
QLabel *valueLabel(const QString &text, QWidget *parent);
// The round avatar of that size; the packaged default while no picture is known.
QLabel *avatar(const std::optional<QString> &url, int size, QWidget *parent);
// A filled accent button of a fixed size.
QWidget *accentButton(const QString &name, const QString &text, QSize size, std::function<void()> onTap,
                      QWidget *parent);
// The right chevron in #666666 at alpha 180.
QLabel *chevron(QWidget *parent);

}  // namespace AccountPageParts
