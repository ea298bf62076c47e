#pragma once

#include "module/new_home/widget/common_shadow.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

/**
 * A picture by address clipped to rounded corners (a circle when no radius is given): a white box
 * while it loads, then the picture fitted inside and centred; when it cannot be loaded the widget
 * of errorBuilder, else the packaged default avatar. A tap calls click when given.
 * Object name "commonAvatar"; the error widget is its child.
 */
class CommonAvatarWidget : public QWidget
{
    Q_OBJECT
public:
    enum class Shown { loading, picture, errorWidget, defaultPicture };

    struct Options
    {
        std::optional<double> borderRadius;
        std::function<void()> click;
        std::function<QWidget *(QWidget *parent)> errorBuilder;
        std::optional<BoxShadow> shadow;
    };

    CommonAvatarWidget(std::optional<QString> url, QSize size, Options options, QWidget *parent = nullptr);
    CommonAvatarWidget(std::optional<QString> url, QSize size, QWidget *parent = nullptr)
        : CommonAvatarWidget(std::move(url), size, Options{}, parent)
    {
    }

    Shown shown() const { return m_shown; }
    void setUrl(std::optional<QString> url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();
    QRect box() const;
    QSize pixelSize() const;

    std::optional<QString> m_url;
    QSize m_size;
    Options m_options;
    Shown m_shown = Shown::loading;
    QPointer<QWidget> m_errorWidget;
};
