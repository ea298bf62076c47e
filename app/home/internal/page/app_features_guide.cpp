/*
 * Waits for the target tiles to stand still before the guide is shown. tryShowNewFeatureGuide
 * checks the stored flag and the items, then starts the timer; each tick queues sample, which
 * compares the positions with the previous ones and either waits on, shows the guide through the
 * host or gives up. Once shown, the guide is dismissed by setHasShowFeature or hideForNow. Host
 * callbacks may be left unset, so each is tested before it is called.
 */
#include "home/internal/page/app_features_guide.h"

#include <core/logger/log.h>

#include <core/logger/file_find_log.h>
#include <platform/preferences_store.h>

#include <QCoroTimer>
#include <QPointer>

namespace {
QString describe(const std::optional<RenderBoxLayoutAttrs> &attrs)
{
    return attrs ? attrs->toString() : QStringLiteral("null");
}
}  // namespace

AppFeaturesGuide::AppFeaturesGuide(Host host, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent), m_host(std::move(host))
{
    m_timer.setInterval(interval);
    // Each tick samples after the page's pending layout and paint have run.
    connect(&m_timer, &QTimer::timeout, this,
            [this] { QMetaObject::invokeMethod(this, &AppFeaturesGuide::sample, Qt::QueuedConnection); });
}

QCoro::Task<void> AppFeaturesGuide::tryShowNewFeatureGuide(QList<AppFeatureItem> appItems)
{
    // The object may be destroyed while the coroutine is suspended, so no member may be touched
    // after the wait until this pointer has been checked.
    QPointer<AppFeaturesGuide> self(this);
    // Read after the page has finished building, as a frame would come first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    if (platform::PreferencesStore::instance().getBool(kPreferenceKey).value_or(false))
        co_return;
    // One of the two tiles is enough to go on.
    if (!appItems.contains(AppFeatureItem::MyPicture) && !appItems.contains(AppFeatureItem::AIShade))
        co_return;
    setState(State::sampling);
    m_timer.start();
}

void AppFeaturesGuide::sample()
{
    // A queued or direct call can arrive after the state has moved on; it must not show the guide
    // again.
    if (m_state != State::sampling)
        return;
    if (m_host.canSample && !m_host.canSample()) {
        // Samples taken while covered say nothing about where the tiles will settle.
        m_topAttrs.reset();
        m_bottomAttrs.reset();
        return;
    }
    const std::optional<RenderBoxLayoutAttrs> top = m_host.topTarget ? m_host.topTarget() : std::nullopt;
    const std::optional<RenderBoxLayoutAttrs> bottom = m_host.bottomTarget ? m_host.bottomTarget() : std::nullopt;
    fPrint(QStringLiteral("_topAttrs: ") + describe(m_topAttrs) + QStringLiteral(", _currentTopAttrs: ") +
           describe(top));
    // One missing tile does not end the sampling, as either position may be none.
    if (!top && !bottom) {
        // Nothing on screen can be highlighted: stop asking for samples on this page.
        m_timer.stop();
        setState(State::gaveUp);
        return;
    }
    if (RenderBoxLayoutAttrs::matches(m_topAttrs, top) && RenderBoxLayoutAttrs::matches(m_bottomAttrs, bottom)) {
        fPrint(QStringLiteral("match last RenderBox.pos"));
        m_timer.stop();
        // Set before the host is called, so that showGuide() already answers true inside the
        // callback.
        setState(State::shown);
        if (m_host.show)
            m_host.show(top, bottom);
        return;
    }
    // Replaced after every mismatch, so the comparison is with the last tick: positions 100, 120,
    // 120 show the guide on the third.
    m_topAttrs = top;
    m_bottomAttrs = bottom;
}

QCoro::Task<bool> AppFeaturesGuide::setHasShowFeature()
{
    // The flag is written in any state, but only a guide that is showing is hidden; a failed write
    // leaves it up.
    const bool stored = platform::PreferencesStore::instance().setBool(kPreferenceKey, true);
    if (stored && m_state == State::shown) {
        setState(State::dismissed);
        if (m_host.hide)
            m_host.hide();
    }
    co_return stored;
}

void AppFeaturesGuide::hideForNow()
{
    if (m_state != State::shown)
        return;
    setState(State::dismissed);
    if (m_host.hide)
        m_host.hide();
}

void AppFeaturesGuide::setState(State state)
{
    if (m_state == state)
        return;
    // Assigned before the signal, so receivers that ask for the state get the new one.
    m_state = state;
    emit stateChanged(state);
}
