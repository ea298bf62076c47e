/*
 * Exports marked symbols when NAS_VISTREL_LIBRARY is defined and imports them otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(NAS_VISTREL_LIBRARY)
#define VISTREL_EXPORT Q_DECL_EXPORT
#else
#define VISTREL_EXPORT Q_DECL_IMPORT
#endif
