#pragma once

#include "platform/platform_export.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class QWidget;

namespace platform {

class CloudMiniProgramService;

// Finds the portal's services by name.
class NAS_PLATFORM_EXPORT BrivoServiceResolver
{
public:
    // The mini-program service for "cloudMiniProgramSerice"; nothing for any other name.
    QObject *getWithName(const QString &name, const QVariantMap &extra = {});
};

/**
 * Opens portal addresses. The stand-in knows the mini-program address: it records the call and
 * opens a window naming the mini-program and its start page over the given context.
 */
class NAS_PLATFORM_EXPORT BrivoAppRouter
{
public:
    struct OpenCall
    {
        QPointer<QWidget> context;
        QString url;
        QVariantMap params;
        QVariantMap extra;
    };

    void openWithActiveContext(QWidget *context, const QString &url, const QVariantMap &params,
                               const QVariantMap &extra = {}, std::function<void(QVariant)> callback = {});

    const QList<OpenCall> &openCalls() const { return m_openCalls; }
    QWidget *lastWindow() const { return m_lastWindow; }

private:
    QList<OpenCall> m_openCalls;
    QPointer<QWidget> m_lastWindow;
};

// The operator portal's component base: one per process.
class NAS_PLATFORM_EXPORT BrivoComponentManager
{
public:
    static BrivoComponentManager &sharedInstance();

    BrivoServiceResolver &serviceResolver() { return m_resolver; }
    BrivoAppRouter &appRouter() { return m_router; }
    CloudMiniProgramService &miniProgramService();

    // Forgets recorded calls and closes opened windows (tests).
    void reset();

private:
    BrivoComponentManager() = default;
    BrivoServiceResolver m_resolver;
    BrivoAppRouter m_router;
    QPointer<CloudMiniProgramService> m_service;
};

// Attaches and starts the container's components.
class NAS_PLATFORM_EXPORT CloudMiniProgramDependManager
{
public:
    static void attachComps();
    static void initComps();
    static int attachCount();
    static int initCount();
};

}  // namespace platform
