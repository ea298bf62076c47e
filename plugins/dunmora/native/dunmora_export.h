/*
 * Makes DUNMORA_EXPORT export while the library itself is built, import elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(NAS_DUNMORA_LIBRARY)
#define DUNMORA_EXPORT Q_DECL_EXPORT
#else
#define DUNMORA_EXPORT Q_DECL_IMPORT
#endif
