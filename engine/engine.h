#pragma once

#include "engine/engine_export.h"
#include "engine/messenger.h"
#include "engine/plugin_registrar.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

namespace engine {

class ViewHost;

/**
 * Stand-in for the app engine a host creates: owns the messenger and the view, records which
 * plug-ins the host registered, loads the App library and runs one of its named entry functions.
 *
 * Entry functions are `extern "C" void name()`; while and after one runs, App code reaches its engine
 * through Engine::current().
 */
class NAS_ENGINE_EXPORT Engine : public QObject
{
    Q_OBJECT
public:
    enum class RunState { NotStarted, Running, Failed };

    explicit Engine(QObject *parent = nullptr);
    ~Engine() override;

    Messenger *messenger() const { return m_messenger; }
    ViewHost *viewHost() const;

    // Registering a plug-in records its key; the plug-in sets its channels up on the registrar.
    PluginRegistrar registrarFor(const QString &pluginKey);
    bool hasPlugin(const QString &pluginKey) const;
    QStringList pluginKeys() const;

    // Path of the App library to load; defaults to NAS_APP_LIBRARY or the built libApp.so.
    void setAppLibraryPath(const QString &path);
    QString appLibraryPath() const { return m_appLibraryPath; }

    // The entry function a host gets when it names none. C++ reserves the name main, so the library
    // exports it as defaultMain.
    static constexpr const char *kDefaultEntrypoint = "main";

    // Loads App and calls the entry function; false (and errorString()) when either is missing.
    bool run(const QString &entrypoint = QString::fromLatin1(kDefaultEntrypoint));
    RunState runState() const { return m_runState; }
    QString errorString() const { return m_error; }
    QString entrypoint() const { return m_entrypoint; }

    // The engine whose entry function ran last in this process.
    static Engine *current();

    // Errors that escaped an event handler on the UI loop (see engine::Application) go here.
    using UncaughtErrorHandler = std::function<void(QString error, QString stackTrace)>;
    void setUncaughtErrorHandler(UncaughtErrorHandler handler);
    bool reportUncaughtError(const QString &error, const QString &stackTrace);

signals:
    void started(const QString &entrypoint);

private:
    Messenger *m_messenger;
    // The ViewHost, made on first use by the widget half of the engine library.
    mutable QPointer<QObject> m_view;
    QSet<QString> m_plugins;
    QString m_appLibraryPath;
    QString m_entrypoint;
    QString m_error;
    RunState m_runState = RunState::NotStarted;
    std::unique_ptr<QLibrary> m_library;
    UncaughtErrorHandler m_uncaught;
};

} // namespace engine
