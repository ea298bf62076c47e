#pragma once

#include "protocol/file_list_const/refresh_state.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class QWidget;

// Shared path rules and helpers of the file pages: special NAS folders, remote path joins and
// splits, the name checks of the rename dialogs, the tolerant integer reader of NAS answers, the
// capacity texts, the module's toast and the file-module log line. No state of their own.

inline const QString kRootDir = QStringLiteral("/");
inline const QString kHomeShareDir = QStringLiteral("/homeshare");
inline const QString kSmartAlbumDir = QStringLiteral("/智能相册");
inline const QString kPhoneBackupDir = QStringLiteral("/来自：手机备份");
inline const QString kWechatBackupDir = QStringLiteral("/来自：手机备份/微信备份");
inline const QString kReviewDir = QStringLiteral("/Halvo");

inline const QString kFileNameIllegal = QStringLiteral("文件名格式非法，请重新输入");
inline const QString kFileNameTooLong = QStringLiteral("文件名过长，请重新输入");


// Layout sizes of the file pages in screen pixels, scaled once on first use.
struct FileLayoutSizes
{
    int toolbarLeadingWidth;
    int kToolbarLeadingWidth;
    int kToolbarBottomHeight;
    int kListTileHeight;
    int toolbarHeight;
    int WIDTH_LIST_ITEM_TRAIL;
};
const FileLayoutSizes &fileLayoutSizes();

// Logging and messages.
void filePrint(const QString &message, const QString &error = {}, const QString &stackTrace = {});
// Centred toast; a duration above one second selects the long toast.
void showToast(const QString &message, int duration = 1);
// False (with the hint as a toast, when one is given) when there is no connection.
QCoro::Task<bool> checkNetwork(std::optional<QString> hint = std::nullopt);

// Numbers and sizes.
std::optional<qint64> safetyParseInt(const QVariant &value);
QString formatCapacity(qint64 bytes);
QString formatCacheSize(qint64 bytes);
int getByteLengthByUtf8(const std::optional<QString> &text);
bool isExpandInputMaxLength(const QString &text);

// Paths and names.
std::optional<QString> getFileRemotePath(const std::optional<QString> &folder, const std::optional<QString> &name);
std::optional<QString> extractFilename(const std::optional<QString> &path);
std::optional<QString> extractFilepath(const std::optional<QString> &path);
QString lastDirSegment(const std::optional<QString> &path);
std::optional<QString> fileSuffix(const std::optional<QString> &name);
bool hasSuffix(const std::optional<QString> &name);
// A typed name must not be empty, only a suffix, or carry a path separator.
bool isFileNameLegal(const std::optional<QString> &name);
bool matchHttp(const QString &text);
QList<QWidget *> filterNull(const QList<QWidget *> &widgets);

// Special folders; an absent path is never special.
bool isSmartAlbumRootDIR(const std::optional<QString> &path);
bool isSmartAlbumSubDIR(const std::optional<QString> &path);
bool isSmartAlbumSubFile(const std::optional<QString> &filePath);
bool isPublicSpaceRootDIR(const std::optional<QString> &path);
bool isPublicSpaceSubDIR(const std::optional<QString> &path);
bool isHomeShareSubFile(const std::optional<QString> &path);
bool isUnderBackupDIR(const std::optional<QString> &path);
bool isUnderReviewDIR(const std::optional<QString> &path);

// Reads one byte of a local file; false when it is missing or unreadable.
QCoro::Task<bool> canFileRead(QString localPath);
// The capacity-purchase shop's sign-in address for the device, or none when encryption fails.
std::optional<QString> buildExpandCapacityURL(const std::optional<QString> &deviceNo);
