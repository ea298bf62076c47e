// The module's two entry functions, looked up by name by the engine.

#include "module/main/nimvara.h"

#include <QtCore/qglobal.h>

extern "C" Q_DECL_EXPORT void mainNas()
{
    Nimvara::runAppWithEnv(true);
}

extern "C" Q_DECL_EXPORT void mainNasOfDev()
{
    Nimvara::runAppWithEnv(false);
}
