/*
 * Marks symbols exported while building the library, imported by its users.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(NAS_PLATFORM_LIBRARY)
#define NAS_PLATFORM_EXPORT Q_DECL_EXPORT
#else
#define NAS_PLATFORM_EXPORT Q_DECL_IMPORT
#endif
