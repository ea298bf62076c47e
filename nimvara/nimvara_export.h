/*
 * Exports marked symbols while NAS_NIMVARA_LIBRARY is defined and imports them otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(NAS_NIMVARA_LIBRARY)
#define NAS_NIMVARA_EXPORT Q_DECL_EXPORT
#else
#define NAS_NIMVARA_EXPORT Q_DECL_IMPORT
#endif
