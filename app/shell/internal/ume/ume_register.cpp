/*
 * Passes the root widget to the current engine's view host; the engineless path dereferences root,
 * so it must be non-null.
 */
#include "shell/internal/ume/ume_register.h"

#include <engine/engine.h>
#include <engine/view_host.h>

#include <QWidget>

void UmeRegister::runAppExt(QWidget *root)
{
    if (auto *engine = engine::Engine::current()) {
        engine->viewHost()->setRootWidget(root);
        return;
    }
    root->show();
}
