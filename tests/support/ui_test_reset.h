#pragma once

#include "tests/support/test_reset.h"
#include <widget/loading/flutter_toast_limit.h>
#include <widget/module_window.h>

namespace nastest {

// The process reset plus what suites with widgets leave: the module window back to its lookup and
// the toast limit emptied. Inline, so headless suites link no widget area through the reset.
// UI-loop only.
inline void resetUiProcessState(const ResetScope &scope = {})
{
    ModuleWindow::setOverride(nullptr);
    FlutterToastLimit::reset();
    resetProcessState(scope);
}

}  // namespace nastest
