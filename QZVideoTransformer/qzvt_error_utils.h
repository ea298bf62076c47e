#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcVistrel)

/**
 * A failure of the proxy: the proxy's own errors carry the domain "com.torvik.dataTransformer";
 * errors of the network layer and the SMB client keep theirs. Code 0 means no error.
 */
struct QZVTError
{
    QString domain;
    qint64 code = 0;
    QString message;

    explicit operator bool() const { return code != 0; }
    QString description() const { return message; }
};

class QZVTErrorUtils
{
public:
    static inline const QString kDomain = QStringLiteral("com.torvik.dataTransformer");
    enum Code : qint64 {
        HttpResponse = -3,
        ResourceInfoNotExist = -4,
        FileWrite = -5,
        FileRead = -6,
    };
    static QZVTError errorWithCode(qint64 code, const QString &message);
};

/**
 * The proxy's trace, behind one process-wide switch (on by default). Lines go to the category
 * "nas.vistrel"; the per-chunk lines are debug lines, which the category leaves off unless asked
 * for, so streaming does not pay for them. Every line printed goes through the process's one
 * redactor and has its control characters escaped (names and addresses come from servers).
 */
class QZVTLogger
{
public:
    static void setLogEnable(bool enable);
    static bool logEnabled();
    static void logWithFormatString(const QString &text);
    static void debug(const QString &text);
};
