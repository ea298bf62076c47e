/*
 * Symbols are exported while NAS_ENGINE_LIBRARY is defined and imported otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(NAS_ENGINE_LIBRARY)
#define NAS_ENGINE_EXPORT Q_DECL_EXPORT
#else
#define NAS_ENGINE_EXPORT Q_DECL_IMPORT
#endif
