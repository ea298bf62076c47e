/*
 * Builds a copy task from one JSON item, orders tasks for the list, and derives texts, paths and
 * the download address from the fields. Parsing forgives absence but not a wrong type: an absent
 * or null member stays unset, while a checked member of another type refuses the whole task. The
 * derived values fall back to empty text or zero for unset fields, so they can be asked of a task
 * that is only partly filled.
 */
#include "halvo_data/entity/remote_task.h"

#include "halvo_data/internal/entity/halvo_util.h"

#include <login/repository/login_state.h>
#include <core/json/safety_json.h>
#include <http/file/file_property.h>
#include <protocol/file_list_const/file_list_const.h>

#include <engine/value.h>

#include <QStringList>

namespace {

// Absent and wrongType are kept apart because only the second refuses a task. The readers below
// write `out` on ok alone.
enum class TaskMember { absent, ok, wrongType };

TaskMember taskInteger(const QVariantMap &json, const char *key, std::optional<qint64> &out)
{
    const auto it = json.constFind(QString::fromLatin1(key));
    if (it == json.constEnd() || it->isNull())
        return TaskMember::absent;
    // Tested before converting, since toLongLong() would quietly turn unsuitable text into 0.
    if (!engine::isIntegerValue(*it))
        return TaskMember::wrongType;
    out = it->toLongLong();
    return TaskMember::ok;
}

TaskMember taskText(const QVariantMap &json, const char *key, std::optional<QString> &out)
{
    const auto it = json.constFind(QString::fromLatin1(key));
    if (it == json.constEnd() || it->isNull())
        return TaskMember::absent;
    // toString() would also accept a number, so the type itself is compared.
    if (it->typeId() != QMetaType::QString)
        return TaskMember::wrongType;
    out = it->toString();
    return TaskMember::ok;
}

// The lower rank is listed first, here and in unfinishedRank().
int finishedRank(RemoteTaskStatus state)
{
    return state == RemoteTaskStatus::fail ? 0 : 1;
}

int unfinishedRank(RemoteTaskStatus state)
{
    return state == RemoteTaskStatus::executing ? 0 : 1;
}

}  // namespace

RemoteTaskStatus RemoteTask::parseFrom(const std::optional<QString> &state)
{
    const QString upper = state.value_or(QString()).toUpper();
    if (upper == QLatin1String("PROCESSING"))
        return RemoteTaskStatus::executing;
    if (upper == QLatin1String("SUCCESS"))
        return RemoteTaskStatus::success;
    if (upper == QLatin1String("FAIL"))
        return RemoteTaskStatus::fail;
    return RemoteTaskStatus::init;
}

std::optional<RemoteTask> RemoteTask::fromJson(const QVariantMap &json, QString *error)
{
    RemoteTask task;
    const auto refuse = [error](const char *key) -> std::optional<RemoteTask> {
        if (error)
            *error = QStringLiteral("task member \"%1\" has the wrong type").arg(QString::fromLatin1(key));
        return std::nullopt;
    };
    // Without a job object the file fields stay unset and the task is still accepted.
    if (const std::optional<QVariantMap> job = safetyParseMap(json.value(QStringLiteral("jobInfo")))) {
        // Each key is paired with the field it fills, so a new text member needs just one more
        // pair.
        for (const auto &[key, field] : {std::pair{"fileName", &task.fileName}, std::pair{"fileIcon", &task.fileIcon},
                                         std::pair{"fileDate", &task.fileDate}, std::pair{"nasPath", &task.nasPath}})
            if (taskText(*job, key, *field) == TaskMember::wrongType)
                return refuse(key);
        task.fileSize = safetyParseInt(job->value(QStringLiteral("fileSize")));
    }
    // Read only so that a wrong type refuses the task; the value itself is dropped.
    std::optional<qint64> remoteTaskId;
    for (const auto &[key, field] :
         {std::pair{"id", &task.taskId}, std::pair{"remoteTaskId", &remoteTaskId},
          std::pair{"createTime", &task.createTime}, std::pair{"updateTime", &task.updateTime}})
        if (taskInteger(json, key, *field) == TaskMember::wrongType)
            return refuse(key);
    std::optional<QString> state;
    if (taskText(json, "state", state) == TaskMember::wrongType)
        return refuse("state");
    task.state = parseFrom(state);
    return task;
}

// Compares state first, then time. Finished tasks failed at 100, succeeded at 300 and succeeded at
// 200 come out as failed 100, succeeded 300, succeeded 200.
bool RemoteTask::before(const RemoteTask &a, const RemoteTask &b)
{
    // Unfinished sorts ahead of finished, as false is less than true; within one controller list
    // this never decides.
    if (a.isFinished() != b.isFinished())
        return a.isFinished() < b.isFinished();
    if (a.isFinished()) {
        if (a.state != b.state)
            return finishedRank(a.state) < finishedRank(b.state);
        // The larger time goes first, and a missing one counts as 0, so it falls behind real
        // timestamps.
        return a.updateTime.value_or(0) > b.updateTime.value_or(0);
    }
    // init and executing are the only unfinished states, so two different states always get
    // different ranks here.
    if (a.state != b.state)
        return unfinishedRank(a.state) < unfinishedRank(b.state);
    return a.createTime.value_or(0) > b.createTime.value_or(0);
}

std::optional<QString> RemoteTask::formatSize() const
{
    if (!m_formatSize)
        m_formatSize = getFormatFileSize(fileSize);
    return m_formatSize;
}

std::optional<QString> RemoteTask::simpleUpdated() const
{
    if (!m_simpleUpdated && updateTime)
        m_simpleUpdated = HalvoUtil::toSimple(*updateTime);
    return m_simpleUpdated;
}

QString RemoteTask::nasFilePath() const
{
    return getFileRemotePath(nasPath.value_or(QString()), fileName.value_or(QString())).value_or(QString());
}

std::optional<FileType> RemoteTask::fileType() const
{
    return FileProperty::getFileType(fileName.value_or(QString()));
}

QString RemoteTask::thumbnailKey() const
{
    // An unknown size enters the key as 0.
    return FileProperty::getFileThumbnailKey(nasFilePath(), fileSize.value_or(0)).value_or(QString());
}

// A member coroutine keeps only a pointer to its task, so the fields are copied into locals before
// the await. The caller must still keep the task alive until then; playAddress() holds its own
// copy throughout.
QCoro::Task<QString> RemoteTask::nasFileDownloadURL(LoginState *login) const
{
    const QString path = nasFilePath();
    const QString name = fileName.value_or(QString());
    const std::optional<FileType> type = fileType();
    const QPointer<LoginState> user(login);
    co_return co_await FileProperty::getFileHttpDownloadURL(path, name, type, user);
}

QString RemoteTask::toString() const
{
    // Indexed by the enum's value, so the order must match RemoteTaskStatus and a new state needs
    // a name here, or at() runs out of range.
    static const QStringList names{QStringLiteral("init"), QStringLiteral("executing"), QStringLiteral("success"),
                                   QStringLiteral("fail")};
    // Empty parts are left out, so a missing date gives "clip.mp4" and not "/clip.mp4".
    QStringList remote;
    for (const QString &part : {fileDate.value_or(QString()), fileName.value_or(QString())})
        if (!part.isEmpty())
            remote << part;
    return QStringLiteral("RemoteTask(taskId: ") + (taskId ? QString::number(*taskId) : QStringLiteral("null")) +
           QStringLiteral(", remoteFilePath: ") + remote.join(QLatin1Char('/')) + QStringLiteral(", nasFilePath: ") +
           nasFilePath() + QStringLiteral(", state: RemoteTaskStatus.") + names.at(int(state)) + QLatin1Char(')');
}
