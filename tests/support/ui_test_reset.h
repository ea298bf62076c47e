#pragma once

#include "tests/support/test_reset.h"
#include <widget/loading/flutter_toast_limit.h>

namespace nastest {

// The process reset plus what suites with widgets leave: the toast limit emptied. Inline, so
// headless suites link no widget area through the reset. The module window is a
// `ModuleWindow::Scope` the test's window fixture holds. UI-loop only.
inline void resetUiProcessState(const ResetScope &scope = {})
{
    FlutterToastLimit::reset();
    resetProcessState(scope);
}

}  // namespace nastest
