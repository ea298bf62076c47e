#pragma once

#include <QString>
#include <QVariant>

// The home module's log line (tag "fileOp").
void hPrint(const QString &message, const QVariant &value1 = {}, const QVariant &value2 = {});
