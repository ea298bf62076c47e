#pragma once

#include <home_data/controller/render_box_layout_attrs.h>
#include <home_data/entity/app_feature_item.h>

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

/**
 * Decides when the new-feature guide shows on a home page: once the user has not acknowledged it
 * ("key_has_show_new_feature_02" in the preferences) and the grid has "我的照片" or "照片着色".
 * Every tick it samples where the two tiles stand and shows the guide once two samples in a row
 * agree, while the page is on screen; it gives up (the timer stops) when neither tile can be found. Acknowledging
 * stores the flag and hides the guide; only a stored flag hides it for good.
 */
class AppFeaturesGuide : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSampleInterval{600};
    static inline const QString kPreferenceKey = QStringLiteral("key_has_show_new_feature_02");

    enum class State { idle, sampling, shown, dismissed, gaveUp };

    struct Host
    {
        // Where each target tile stands now, none when it is not on screen.
        std::function<std::optional<RenderBoxLayoutAttrs>()> topTarget;
        std::function<std::optional<RenderBoxLayoutAttrs>()> bottomTarget;
        // False while the page is not on screen (another page over it): the tick is skipped.
        std::function<bool()> canSample;
        std::function<void(std::optional<RenderBoxLayoutAttrs> top, std::optional<RenderBoxLayoutAttrs> bottom)> show;
        std::function<void()> hide;
    };

    AppFeaturesGuide(Host host, std::chrono::milliseconds interval = kSampleInterval, QObject *parent = nullptr);

    QCoro::Task<void> tryShowNewFeatureGuide(QList<AppFeatureItem> appItems);
    // Stores the acknowledgement; the guide goes only when the store took it.
    QCoro::Task<bool> setHasShowFeature();
    // A system back while shown: hidden for this page, not stored.
    void hideForNow();
    // One sampling step (what a tick runs).
    void sample();

    State state() const { return m_state; }
    bool showGuide() const { return m_state == State::shown; }
    bool isSampling() const { return m_timer.isActive(); }

signals:
    void stateChanged(State state);

private:
    void setState(State state);

    Host m_host;
    QTimer m_timer;
    State m_state = State::idle;
    std::optional<RenderBoxLayoutAttrs> m_topAttrs;
    std::optional<RenderBoxLayoutAttrs> m_bottomAttrs;
};
