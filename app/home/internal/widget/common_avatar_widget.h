#pragma once

#include "home/internal/widget/box_shadow.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

/**
 * A picture by address clipped to rounded corners (a circle when no radius is given): a white box
 * while it loads, then the picture fitted inside and centred; when it cannot be loaded the widget
 * of errorBuilder, else the packaged default avatar. A tap calls click when given. A picture that
 * arrives after the widget was shown replaces the white box by a fade: the box fades out over
 * kFadeOutMs, then the picture fades in over kFadeInMs (at once when it was already loaded).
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

    static constexpr int kFadeOutMs = 300;
    static constexpr int kFadeInMs = 700;

    Shown shown() const { return m_shown; }
    ~CommonAvatarWidget() override;

    // Whether the white box is still giving way to the picture, and whether the picture shown
    // came in that way (it arrived after the widget was shown).
    bool isFading() const { return m_fade.state() == QAbstractAnimation::Running; }
    bool arrivedWithFade() const { return m_arrivedWithFade; }
    void setUrl(std::optional<QString> url);
    // Where the picture sits inside the widget, past the room its shadow takes.
    QRect box() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();
    QSize pixelSize() const;

    std::optional<QString> m_url;
    QSize m_size;
    Options m_options;
    Shown m_shown = Shown::loading;
    QPointer<QWidget> m_errorWidget;
    // Runs from 0 to kFadeOutMs + kFadeInMs once a picture arrives; stopped means fully shown.
    QVariantAnimation m_fade;
    bool m_arrivedWithFade = false;
};
