#pragma once

#include "widget/widget_style.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// A text button of the plain title bar: bold 16 in the accent colour unless a style is given; a
// tap runs onTap, or goes back when there is none.
struct TextBuildStyle
{
    QString text;
    std::optional<WidgetStyle::TextStyle> style;
    std::function<void()> onTap;
    Qt::Alignment alignment = Qt::AlignCenter;

    bool isEmpty() const { return text.isEmpty(); }
    QLabel *build(QWidget *parent = nullptr) const;
};

// The options of buildCommonTextAppBar.
struct CommonTextAppBarOptions
{
    std::optional<TextBuildStyle> actionText;
    std::optional<TextBuildStyle> backText;
    double bottomDividerH = 0.0;
    bool dark = false;
    bool showBackArrow = true;
};

/**
 * The plain title bar: a back control on the left, the centred title, one action slot on the right
 * that is as wide as the leading slot even when empty (so the title stays centred), and an optional
 * bottom divider. Object names: "appBarBack", "appBarTitle", "appBarAction" (the action's text),
 * "appBarDivider".
 */
class CommonTextAppBar : public QWidget
{
    Q_OBJECT
public:
    CommonTextAppBar(const QString &title, CommonTextAppBarOptions options, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    // The action's text, none without an action.
    QLabel *actionLabel() const { return m_action; }
    // Recolours the action's text (a save action follows its field).
    void setActionColor(quint32 argb);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CommonTextAppBarOptions m_options;
    QLabel *m_title = nullptr;
    QLabel *m_action = nullptr;
};

CommonTextAppBar *buildCommonTextAppBar(const QString &title, CommonTextAppBarOptions options = {},
                                        QWidget *parent = nullptr);

// Pops the root navigator's top page, when there is one beneath it.
void navigateBack(const QVariant &result = {});
