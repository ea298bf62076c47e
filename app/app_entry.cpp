// The module's entry functions, looked up by name by the engine.

#include <main/nimvara.h>

#include <engine/engine.h>
#include <engine/view_host.h>

#include <QLabel>
#include <QVBoxLayout>
#include <QtCore/qglobal.h>

extern "C" Q_DECL_EXPORT void mainNas()
{
    Nimvara::runAppWithEnv(true);
}

extern "C" Q_DECL_EXPORT void mainNasOfDev()
{
    Nimvara::runAppWithEnv(false);
}

// The package's default entry does not start the module: a placeholder app with one screen.
extern "C" Q_DECL_EXPORT void defaultMain()
{
    auto *engine = engine::Engine::current();
    if (!engine)
        return;
    auto *page = new QWidget();
    page->setObjectName(QStringLiteral("placeholderApp"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("主应用"), page);
    title->setObjectName(QStringLiteral("placeholderAppBarTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setMinimumHeight(56);
    auto *body = new QLabel(QStringLiteral("run main app"), page);
    body->setObjectName(QStringLiteral("placeholderBody"));
    body->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(body, 1);
    engine->viewHost()->setRootWidget(page);
}
