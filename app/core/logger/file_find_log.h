#pragma once

#include <QString>

// The search and thumbnail log line, tagged "fileFind", that many modules write.
void fPrint(const QString &message, const QString &error = {}, const QString &stackTrace = {});
