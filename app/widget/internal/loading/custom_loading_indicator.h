#pragma once

#include <QPixmap>
#include <QWidget>

#include <optional>

class QLabel;
class QVariantAnimation;

/**
 * The module's loading indicator: a dark rounded box with a white image turning once every
 * 800 ms and, when a text is given, one line of text under it.
 * Object names: "loadingText" (absent without text).
 */
class CustomLoadingIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit CustomLoadingIndicator(std::optional<QString> text = std::nullopt, QWidget *parent = nullptr);

    std::optional<QString> text() const { return m_text; }
    // Turns of the image so far, in [0, 1).
    double turns() const { return m_turns; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_text;
    QWidget *m_image;
    QVariantAnimation *m_rotation;
    double m_turns = 0;
};

/**
 * The indicator of the assistant-customised entry: a card with an animated GIF.
 * Object name: "gifLoadingIndicator".
 */
class CustomGifLoadingIndicator : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *kDefaultGif = "assets/images/ic_pimlo_loading_customize.gif";
    // The card's elevation; its shadow lies around the 120w box.
    static constexpr double kElevation = 2;

    explicit CustomGifLoadingIndicator(std::optional<QString> gif = std::nullopt, QWidget *parent = nullptr);
    QString gif() const { return m_gif; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_gif;
};
