#pragma once

#include <core/utils/common_utils.h>

#include <kit/navigator.h>

#include <QPointer>
#include <QWidget>

#include <memory>

class NasRouteObserver;
namespace kit {
class GlobalRouteObserver;
}

/**
 * The providers above every page, outermost first: the navigator-channel route observer, the
 * global route observer, the sign-in machine, the SMB state, the album-backup settings and the
 * route-pop observer; MyApp sits inside. Objects created here live as long as this widget.
 */
class AppProviders : public QWidget
{
    Q_OBJECT
public:
    explicit AppProviders(QWidget *parent = nullptr);
};

/**
 * The routed app: the move-progress provider around the navigator (key Global::navigatorKey,
 * first route "/home", observers in the order route observer, global route observer,
 * crash-report breadcrumbs), with media data at text scale 1.0, the loading overlay and the
 * network-state widget above every route, and the locale resolved against "en" and "zh".
 */
class MyApp : public QWidget
{
    Q_OBJECT
public:
    explicit MyApp(QWidget *parent);
    ~MyApp() override;

    kit::Navigator *navigator() const { return m_navigator; }
    const ThemeData &theme() const { return m_theme; }
    QString title() const { return QString(); }

    using AppBuilder = std::function<QWidget *(QWidget *child)>;
    // The app builder the routed app installs around the navigator.
    static QWidget *initFixedTextScaledTransition(const AppBuilder &inner, QWidget *child);

private:
    QWidget *buildRoutedApp();

    QPointer<kit::Navigator> m_navigator;
    std::unique_ptr<kit::NavigatorObserver> m_crashObserver;
    ThemeData m_theme;
};
