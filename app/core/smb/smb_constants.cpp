/*
 * Turns the SMB enums into their log names and writes tagged debug lines.
 */
#include "core/smb/smb_constants.h"

#include <QDebug>

QString toString(TaskCategory category)
{
    return category == TaskCategory::download ? QStringLiteral("TaskCategory.download")
                                              : QStringLiteral("TaskCategory.upload");
}

QString toString(NetworkState state)
{
    switch (state) {
        case NetworkState::none:
            return QStringLiteral("NetworkState.none");
        case NetworkState::mobile:
            return QStringLiteral("NetworkState.mobile");
        case NetworkState::wifi:
            return QStringLiteral("NetworkState.wifi");
        case NetworkState::wifi_smb:
            return QStringLiteral("NetworkState.wifi_smb");
    }
    // Reached only for a number outside the enum. Having no default lets compilers warn when a new
    // state lacks a case.
    return {};
}

void SMBConstants::print(const QString &message, const QString &tag)
{
    // Without noquote, QDebug would put quotation marks around the string.
    qDebug().noquote() << (tag.isEmpty() ? message : tag + QLatin1Char(' ') + message);
}
