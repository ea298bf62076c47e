#pragma once

#include "widget/internal/refresh/refresh_indicator.h"

#include <QVariantAnimation>
#include <QWidget>

/**
 * The pull-down indicator of the refreshable lists: a down arrow while pulled less than the
 * trigger distance, the spinner growing (up to 1.2 times) and turning with the pull beyond it, the
 * spinner turning once every 800 ms while the refresh runs, and the result icon after it. Its
 * height is the pulled extent; the content sits at the bottom of it.
 */
class CommonLoadingHeader : public QWidget
{
    Q_OBJECT
public:
    enum class Content { none, arrow, pullSpinner, runningSpinner, result };

    explicit CommonLoadingHeader(QWidget *parent = nullptr);

    // Design values the lists use: extent 60h, trigger distance 70h.
    static double defaultExtent();
    static double defaultTriggerDistance();

    void setState(const IndicatorState &state);
    const IndicatorState &state() const { return m_state; }

    Content content() const { return m_content; }
    // The icon drawn now (0 when none).
    int icon() const;
    double spinnerRotation() const;
    double spinnerScale() const;
    double iconOpacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setRefresh(bool refresh);

    IndicatorState m_state;
    Content m_content = Content::none;
    bool m_refreshing = false;
    double m_lastRotation = 0;
    double m_lastScale = 0;
    // Turns once per run and repeats until stopped; rotation and scale are derived from its value.
    QVariantAnimation m_refreshAnimate;
    double m_rotateFrom = 0;
    double m_scaleFrom = 1;
    // Fades the result icon once in the header's life; never reset.
    QVariantAnimation m_doneAnimate;
    bool m_doneStarted = false;
};
