#pragma once

#include <kit/replay_subject.h>

#include <QObject>
#include <QVariant>

#include <functional>

class QWidget;

// The app-wide channel on which a closed page can hand data back to whoever listens.
class RoutePopObserver : public QObject
{
    Q_OBJECT
public:
    explicit RoutePopObserver(QObject *parent = nullptr);

    // Replays the latest value to a new listener; the listener lives as long as context.
    int listen(QObject *context, std::function<void(const QVariant &)> onData);
    kit::ReplaySubject<QVariant> subject;
};

// Looks the observer provided at the top of the app up from any widget below it.
class RoutePopObserverProvider
{
public:
    static RoutePopObserver *of(const QWidget *context);
};
