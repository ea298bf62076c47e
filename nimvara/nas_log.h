#pragma once

#include "nimvara/nimvara_export.h"

#include <QLoggingCategory>
#include <QVariant>

Q_DECLARE_LOGGING_CATEGORY(lcNimvara)

namespace nimvara {
// Text of a channel value for a log line, with the values of secret keys (passwords, tokens)
// replaced by "***" at any depth, JSON text included.
NAS_NIMVARA_EXPORT QString redactedForLog(const QVariant &value);
}  // namespace nimvara
