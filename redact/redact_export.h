#pragma once

#include <QtCore/qglobal.h>

#if defined(NAS_REDACT_LIBRARY)
#define NAS_REDACT_EXPORT Q_DECL_EXPORT
#else
#define NAS_REDACT_EXPORT Q_DECL_IMPORT
#endif
