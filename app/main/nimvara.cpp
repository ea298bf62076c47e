#include "main/nimvara.h"

#include "main/internal/nimvara_inner.h"

void Nimvara::runAppWithEnv(bool isProduction)
{
    // Not awaited: a step that fails ends the start-up there and is not reported to the host.
    unownedStart(NimvaraInner::runApp(isProduction));
}
