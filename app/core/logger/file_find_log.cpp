/*
 * Forwards messages to the shared logger at info level under one tag.
 */
#include "core/logger/file_find_log.h"

#include "core/logger/log.h"

void fPrint(const QString &message, const QString &error, const QString &stackTrace)
{
    Log::shared().info(QStringLiteral("fileFind"), message, error, stackTrace);
}
