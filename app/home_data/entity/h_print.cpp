/*
 * Passes a message and up to two values to the shared log as text; an invalid value becomes an
 * empty one.
 */
#include "home_data/entity/h_print.h"

#include <core/logger/log.h>

void hPrint(const QString &message, const QVariant &value1, const QVariant &value2)
{
    Log::shared().info(QStringLiteral("fileOp"), message, value1.isValid() ? value1.toString() : QString(),
                       value2.isValid() ? value2.toString() : QString());
}
