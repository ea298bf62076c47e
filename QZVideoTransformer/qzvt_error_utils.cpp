/*
 * Builds errors in the proxy's own domain and prints log lines, which pass one atomic switch and
 * the category's level before any redaction work is done.
 */
#include "QZVideoTransformer/qzvt_error_utils.h"

#include <redact/log_text.h>
#include <redact/redact.h>

#include <atomic>

Q_LOGGING_CATEGORY(lcVistrel, "nas.vistrel", QtInfoMsg)

namespace {
std::atomic_bool s_logEnable{true};
}

QZVTError QZVTErrorUtils::errorWithCode(qint64 code, const QString &message)
{
    return {kDomain, code, message};
}

void QZVTLogger::setLogEnable(bool enable)
{
    s_logEnable = enable;
}

bool QZVTLogger::logEnabled()
{
    return s_logEnable;
}

void QZVTLogger::logWithFormatString(const QString &text)
{
    // Redaction runs before escaping, so the redactor sees the text itself, not its escaped form.
    if (s_logEnable && lcVistrel().isInfoEnabled())
        qCInfo(lcVistrel).noquote() << LogText::escaped(Redact::text(text));
}

void QZVTLogger::debug(const QString &text)
{
    if (s_logEnable && lcVistrel().isDebugEnabled())
        qCDebug(lcVistrel).noquote() << LogText::escaped(Redact::text(text));
}
