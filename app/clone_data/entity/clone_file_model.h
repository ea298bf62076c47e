#pragma once

#include <core/file_types/file_types.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

class LoginState;
class NasFile;

/**
 * One copy record: a NAS file on its way to the cloud disk. Decoded strictly: all ten keys must be
 * there with their types; five are checked and dropped. The size and time texts are made once.
 */
class CloneFileModel
{
public:
    enum class Status { waiting = 1, copying = 2, copied = 3, failed = 4 };

    // What a records row shows under and beside the name.
    struct RowTexts
    {
        QString label;         // at the right end; waiting and copying only
        QString detailsLeft;   // the size, the copy time, or the failure
        QString detailsRight;  // the size after the copy time
        bool failed = false;   // the details read as a failure
    };

    QString fileName;
    QString localPath;  // the NAS folder of the file
    qint64 fileSize = 0;
    qint64 status = 0;
    qint64 createTime = 0;  // seconds, or milliseconds when 13 digits or more

    // None with the reason in error when a key is missing, null or of another type.
    static std::optional<CloneFileModel> fromJson(const QVariantMap &json, QString *error = nullptr);

    bool isSuccess() const { return status == qint64(Status::copied); }
    // Waiting or copying.
    bool inProcess() const { return status == qint64(Status::waiting) || status == qint64(Status::copying); }
    QString fileSizeDesc() const;
    QString cloneTimeFormatString() const;
    // The NAS path of the copied file; "" when it cannot be built.
    QString nasFilePath() const;
    std::optional<FileType> fileType() const;
    std::optional<QString> thumbnailKey() const;
    RowTexts rowTexts() const;
    // The NAS file the record names, for its thumbnail.
    NasFile toNasFile() const;
    // The file's download address for `login`, the user the list was made for; none for a gone one.
    QCoro::Task<QString> downloadURL(QPointer<LoginState> login) const;

private:
    mutable std::optional<QString> m_fileSizeDesc;
    mutable std::optional<QString> m_cloneTime;
};
