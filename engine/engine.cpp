/*
 * Loads the App library and runs an entry function from it, keeping one process-wide pointer to
 * the engine that did so last. A failed run() stores its reason and the Failed state, and leaves
 * that pointer as it was.
 */
#include "engine/engine.h"

#include <QPointer>

namespace engine {

namespace {
// QPointer turns null when the engine is destroyed, so current() then returns null.
QPointer<Engine> s_current;
}

Engine::Engine(QObject *parent)
    : QObject(parent)
    , m_messenger(new Messenger(this))
{
    const QByteArray fromEnv = qgetenv("NAS_APP_LIBRARY");
    m_appLibraryPath = fromEnv.isEmpty() ? QStringLiteral(NAS_DEFAULT_APP_LIBRARY) : QString::fromLocal8Bit(fromEnv);
}

Engine::~Engine()
{
    // A view with a parent is left for that parent to delete.
    if (m_view && !m_view->parent())
        delete m_view;
}

PluginRegistrar Engine::registrarFor(const QString &pluginKey)
{
    m_plugins.insert(pluginKey);
    return PluginRegistrar(m_messenger, pluginKey);
}

bool Engine::hasPlugin(const QString &pluginKey) const
{
    return m_plugins.contains(pluginKey);
}

QStringList Engine::pluginKeys() const
{
    return QStringList(m_plugins.cbegin(), m_plugins.cend());
}

void Engine::setAppLibraryPath(const QString &path)
{
    m_appLibraryPath = path;
}

bool Engine::run(const QString &entrypoint)
{
    m_entrypoint = entrypoint;
    m_library = std::make_unique<QLibrary>(m_appLibraryPath);
    if (!m_library->load()) {
        m_error = m_library->errorString();
        m_runState = RunState::Failed;
        return false;
    }
    using Entry = void (*)();
    // "main" resolves to the symbol defaultMain; another name, such as "settings", is looked up
    // unchanged.
    const QByteArray symbol =
        entrypoint == QLatin1String(kDefaultEntrypoint) ? QByteArrayLiteral("defaultMain") : entrypoint.toUtf8();
    auto entry = reinterpret_cast<Entry>(m_library->resolve(symbol.constData()));
    if (!entry) {
        m_error = QStringLiteral("entry function %1 not found").arg(entrypoint);
        m_runState = RunState::Failed;
        return false;
    }
    // Set before entry(), since App code may call current() while it runs.
    s_current = this;
    m_runState = RunState::Running;
    entry();
    emit started(entrypoint);
    return true;
}

Engine *Engine::current()
{
    return s_current.data();
}

void Engine::setUncaughtErrorHandler(UncaughtErrorHandler handler)
{
    m_uncaught = std::move(handler);
}

bool Engine::reportUncaughtError(const QString &error, const QString &stackTrace)
{
    // False tells Application::notify to log the error itself.
    if (!m_uncaught)
        return false;
    m_uncaught(error, stackTrace);
    return true;
}

} // namespace engine
