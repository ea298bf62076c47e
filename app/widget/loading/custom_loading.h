#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

/**
 * The module's one loading overlay, over the module's window. At most one is on screen: a show
 * while one is up does nothing. With a mask the page under it gets no touches; without one only
 * the indicator takes them. In the assistant-customised entry every indicator is the GIF card.
 * Object names: "loadingOverlay" (the overlay), and those of the indicators.
 */
class CustomLoading
{
public:
    using AppBuilder = std::function<QWidget *(QWidget *child)>;

    // The root's builder; the overlay attaches to the module's window, so it hands the child back.
    static AppBuilder init();
    static void show(std::optional<QString> text = std::nullopt, bool needMask = true, bool dismissOnTap = false);
    static void showCustomLoading();
    static void dismiss();
    static bool isShow();
    // The indicator for embedding in a page (not an overlay).
    static QWidget *buildLoadingWidget(QWidget *parent = nullptr);
    // True when the host entry is the assistant-customised one; read once per process.
    static bool pimlo_customized();

    // The overlay on screen, if any.
    static QWidget *overlay();

private:
    static void showIndicator(QWidget *indicator, bool needMask, bool dismissOnTap);
};
