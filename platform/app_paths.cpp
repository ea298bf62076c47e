/*
 * Picks each folder by precedence: the root override, then for documents the environment variable,
 * then Qt's standard location. The two getters ending in Dir pass their path through ensure(),
 * while documentsPath() only computes it.
 */
#include "platform/app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

namespace {
QString s_root;

QString ensure(const QString &path)
{
    // mkpath also makes missing parents and succeeds when the folder exists, so it can run on each
    // request.
    QDir().mkpath(path);
    return path;
}
}  // namespace

QString AppPaths::documentsDir()
{
    return ensure(documentsPath());
}

QString AppPaths::documentsPath()
{
    if (!s_root.isEmpty())
        return s_root + QStringLiteral("/Documents");
    // Taken as the documents folder itself: "/x" stays "/x", whereas a root of "/x" gives
    // "/x/Documents".
    const QByteArray env = qgetenv("NAS_DOCUMENTS_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Documents");
}

QString AppPaths::temporaryDir()
{
    if (!s_root.isEmpty())
        return ensure(s_root + QStringLiteral("/tmp"));
    return ensure(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tmp"));
}

void AppPaths::setRoot(const QString &root)
{
    s_root = root;
}

}  // namespace platform
