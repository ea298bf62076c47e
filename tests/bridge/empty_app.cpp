// An App library without a module: gives a test an engine that ran, so module code finds it.

#include <QtCore/qglobal.h>

extern "C" Q_DECL_EXPORT void mainNas() {}
