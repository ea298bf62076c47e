#pragma once

#include <widget/loading/flutter_toast_limit.h>

namespace nastest {

// What suites with widgets leave in the process: the toast limit emptied. No user state: a suite's
// user is a `TestLogin` or `TestSession` it holds. The module window is a `ModuleWindow::Scope` the
// test's window fixture holds. UI-loop only.
inline void resetUiProcessState()
{
    FlutterToastLimit::reset();
}

}  // namespace nastest
