#pragma once

#include "widget/internal/refresh/refresh_indicator.h"

#include <QDateTime>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class AutoRotateProgressWidget;

// The footer's texts; an absent one falls back to its English default.
struct ClassicFooterTexts
{
    std::optional<QString> loadText;
    std::optional<QString> loadReadyText;
    std::optional<QString> loadingText;
    std::optional<QString> loadedText;
    std::optional<QString> loadFailedText;
    std::optional<QString> noMoreText;
    std::optional<QString> infoText;
};

/**
 * The pull-up indicator of the refreshable lists: an arrow that turns when the pull passes the
 * trigger distance, a spinner while loading, the result icon and text after it, and an info line
 * with the time of the last completed load. A text left unset falls back to its English default.
 */
class CustomClassicFooter : public QWidget
{
    Q_OBJECT
public:
    using Texts = ClassicFooterTexts;

    explicit CustomClassicFooter(Texts texts = {}, QWidget *parent = nullptr);

    // Design values the lists use: extent 60, trigger distance 70, result held for 1 s.
    static constexpr double kExtent = 60;
    static constexpr double kTriggerDistance = 70;
    static constexpr int kHoldMs = 1000;

    void setState(const IndicatorState &state);
    const IndicatorState &state() const { return m_state; }

    QString showText() const;
    QString infoTextStr() const;
    // The icon drawn now: an arrow, a result icon, 0 for none or while the spinner turns.
    int icon() const;
    bool spinning() const;
    double arrowRotation() const { return m_arrowRotation; }
    bool overTriggerDistance() const { return m_overTriggerDistance; }

    // The clock the info line reads (tests).
    void setClock(std::function<QDateTime()> now);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString finishedText() const;
    int finishedIcon() const;
    void setOverTriggerDistance(bool over);
    QString text(const std::optional<QString> &value, const char *fallback) const;
    void refresh();

    Texts m_texts;
    IndicatorState m_state;
    bool m_overTriggerDistance = false;
    double m_arrowRotation = 1.0;
    QVariantAnimation m_readyAnimation;    // 0.5 -> 1.0 in 200 ms
    QVariantAnimation m_restoreAnimation;  // 1.0 -> 0.5 in 200 ms
    std::function<QDateTime()> m_now;
    QDateTime m_infoTime;
    QLabel *m_showLabel = nullptr;
    QLabel *m_infoLabel = nullptr;
    AutoRotateProgressWidget *m_spinner = nullptr;
    QWidget *m_row = nullptr;
};
