#pragma once

#include <QString>

// The kind of a plug-in transfer; sent to the plug-in as its index.
enum class TaskCategory { download = 0, upload = 1 };

// The network as the SMB state listener sees it.
enum class NetworkState { none = 0, mobile = 1, wifi = 2, wifi_smb = 3 };

QString toString(TaskCategory category);  // "TaskCategory.download"
QString toString(NetworkState state);     // "NetworkState.wifi_smb"

class SMBConstants
{
public:
    // Console line "<tag> <message>"; the message alone when the tag is empty.
    static void print(const QString &message, const QString &tag = QStringLiteral("SMBConnect"));
};
