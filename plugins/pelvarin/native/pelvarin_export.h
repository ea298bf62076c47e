/*
 * Makes NAS_PELVARIN_EXPORT export while the library is built, import elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(NAS_PELVARIN_LIBRARY)
#define NAS_PELVARIN_EXPORT Q_DECL_EXPORT
#else
#define NAS_PELVARIN_EXPORT Q_DECL_IMPORT
#endif
