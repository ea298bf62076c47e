/*
 * Turns one copy record from its JSON map into a typed object and derives what the rest of the
 * program shows or requests from it. fromJson() checks the keys and keeps five values; the other
 * methods compute paths, texts and file descriptions from these on demand. The size and time texts
 * are cached in the object, so the fields they come from must be set before the first request.
 */
#include "clone_data/entity/clone_file_model.h"

#include <login/repository/login_state.h>
#include <core/utils/common_utils.h>
#include <http/file/file_property.h>
#include <protocol/entity/nas_file.h>
#include <protocol/file_list_const/file_list_const.h>

namespace {

// Goes by the stored type, without conversion: a double, a numeric text such as "5", a null and
// the invalid value of a missing key all fail.
bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<CloneFileModel> CloneFileModel::fromJson(const QVariantMap &json, QString *error)
{
    static const char *const kIntegers[] = {"id", "fileSize", "status", "direction", "createTime", "updateTime"};
    static const char *const kTexts[] = {"account", "fileName", "remotePath", "localPath"};
    // Stops at the first bad key, integers before texts, so error names just one key. On success
    // error is left as it was.
    for (const char *key : kIntegers) {
        if (!isInteger(json.value(QLatin1String(key)))) {
            if (error)
                *error = QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key));
            return std::nullopt;
        }
    }
    for (const char *key : kTexts) {
        if (json.value(QLatin1String(key)).typeId() != QMetaType::QString) {
            if (error)
                *error = QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
            return std::nullopt;
        }
    }
    CloneFileModel m;
    m.fileName = json.value(QStringLiteral("fileName")).toString();
    m.localPath = json.value(QStringLiteral("localPath")).toString();
    m.fileSize = json.value(QStringLiteral("fileSize")).toLongLong();
    // Any integer is accepted here, including one outside Status; rowTexts() and inProcess() have
    // to cope with it.
    m.status = json.value(QStringLiteral("status")).toLongLong();
    m.createTime = json.value(QStringLiteral("createTime")).toLongLong();
    return m;
}

QString CloneFileModel::fileSizeDesc() const
{
    if (!m_fileSizeDesc)
        m_fileSizeDesc = CommonUtils::formatBytes(fileSize);
    return *m_fileSizeDesc;
}

QString CloneFileModel::cloneTimeFormatString() const
{
    if (!m_cloneTime)
        m_cloneTime = QStringLiteral("转存时间: ") + FileProperty::getFormatTime(FileProperty::Time(createTime));
    return *m_cloneTime;
}

QString CloneFileModel::nasFilePath() const
{
    return getFileRemotePath(localPath, fileName).value_or(QString());
}

std::optional<FileType> CloneFileModel::fileType() const
{
    return FileProperty::getFileType(fileName);
}

std::optional<QString> CloneFileModel::thumbnailKey() const
{
    return FileProperty::getFileThumbnailKey(nasFilePath(), fileSize);
}

NasFile CloneFileModel::toNasFile() const
{
    NasFile file;
    // path receives the folder, not the full path, as the name travels separately.
    file.name = fileName;
    file.path = localPath;
    file.size = fileSize;
    file.isFile = true;
    return file;
}

QCoro::Task<QString> CloneFileModel::downloadURL(QPointer<LoginState> login) const
{
    // Path and name are copied into the coroutine before it waits, so the record itself is not
    // needed once the address request is under way.
    const QString path = nasFilePath();
    const QString name = fileName;
    co_return co_await FileProperty::getFileHttpDownloadURL(path, name, FileProperty::getFileType(name), login);
}

CloneFileModel::RowTexts CloneFileModel::rowTexts() const
{
    RowTexts t;
    // Status 3, for instance, puts the copy time on the left and the size on the right, with no
    // label. A number outside the four cases leaves all texts empty and failed false.
    switch (Status(status)) {
        case Status::waiting:
            t.label = QStringLiteral("等待中");
            t.detailsLeft = fileSizeDesc();
            break;
        case Status::copying:
            t.label = QStringLiteral("正在转存");
            t.detailsLeft = fileSizeDesc();
            break;
        case Status::copied:
            t.detailsLeft = cloneTimeFormatString();
            t.detailsRight = fileSizeDesc();
            break;
        case Status::failed:
            t.detailsLeft = QStringLiteral("转存失败");
            t.failed = true;
            break;
    }
    return t;
}
