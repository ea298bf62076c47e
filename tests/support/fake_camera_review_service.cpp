/*
 * Plays the service that lists cameras, their day folders and recordings, and copies chosen
 * recordings to the NAS. The test fills the lists first, since requests for an unknown camera,
 * folder or recording are answered 404. Each handler checks the token, then the exact shape of the
 * body, and only then locks and reads the lists. A copy job becomes one task per recording, and
 * nothing runs in the background: asking for the task list is what moves the tasks on and finally
 * writes a small file under the NAS root.
 */
#include "tests/support/fake_camera_review_service.h"

#include "tests/support/nas_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace testsupport {

namespace {

FakeResponse reviewBad(const QString &why)
{
    return FakeResponse::envelope(400, "null", QStringLiteral("bad request: ") + why);
}

// The body as an object with exactly these member names; none otherwise.
std::optional<QJsonObject> reviewObjectWith(const QByteArray &body, const QStringList &names)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // Both lists are sorted, so callers may name the members in any order. Equal lists then mean
    // that none is missing and none is extra.
    QStringList keys = o.keys();
    QStringList wanted = names;
    keys.sort();
    wanted.sort();
    if (keys != wanted)
        return std::nullopt;
    return o;
}

// JSON has only one number type, so 3 and 3.0 both pass. 2.5 does not equal its integer conversion
// and fails, as does the text "3".
bool reviewInteger(const QJsonValue &v)
{
    return v.isDouble() && v.toDouble() == double(v.toInteger());
}

// Anything but an object is written as an array, so a bare number or text would come out as [].
// Callers pass objects and arrays only.
QByteArray reviewCompact(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
}

}  // namespace

// In each route the handler runs to its end before delayed() is entered, so the handler's lock on
// m_mutex is released before delayed() takes it. Calling delayed() from inside a handler that
// holds the lock would deadlock.
FakeCameraReviewService::FakeCameraReviewService(FakeOperator &op) : m_op(op)
{
    const QString post = QStringLiteral("POST");
    m_lifeline.route(op.control(), post, QStringLiteral("/nas/review/getDeviceList"),
                     [this](const RecordedRequest &r) { return delayed(r.path, devices(r)); });
    m_lifeline.route(op.control(), post, QStringLiteral("/nas/review/getCloudFolderList"),
                     [this](const RecordedRequest &r) { return delayed(r.path, folders(r)); });
    m_lifeline.route(op.control(), post, QStringLiteral("/nas/review/getFileList"),
                     [this](const RecordedRequest &r) { return delayed(r.path, files(r)); });
    m_lifeline.route(op.control(), post, QStringLiteral("/nas/review/addTaskByUser"),
                     [this](const RecordedRequest &r) { return delayed(r.path, addTaskByUser(r)); });
    m_lifeline.route(op.control(), post, QStringLiteral("/nas/review/getTaskDetailList"),
                     [this](const RecordedRequest &r) { return delayed(r.path, taskList(r)); });
}

FakeCameraReviewService::~FakeCameraReviewService()
{
    m_lifeline.close();
}

// Cameras are listed in the order they were added.
void FakeCameraReviewService::addCamera(const FakeReviewCamera &camera)
{
    QMutexLocker lock(&m_mutex);
    m_cameras.append(camera);
}

// Nothing checks that the camera exists. A folder of an unknown camera is stored, but folders()
// answers 404 for that camera.
void FakeCameraReviewService::addFolder(const FakeReviewFolder &folder)
{
    QMutexLocker lock(&m_mutex);
    m_folders.append(folder);
}

// The file needs a folder with the same deviceSn and packageName, or files() answers 404 before
// looking at it.
void FakeCameraReviewService::addFile(const FakeReviewFile &file)
{
    QMutexLocker lock(&m_mutex);
    m_files.append(file);
}

qint64 FakeCameraReviewService::addTask(FakeReviewTask task)
{
    QMutexLocker lock(&m_mutex);
    // An id of 0 asks for the next free one. A caller's own id is kept and does not move m_nextId,
    // so the caller has to avoid clashes.
    if (task.id == 0)
        task.id = m_nextId++;
    // The clock is a counter that steps by 60000 for each time it gives out, so times rise in a
    // fixed way and do not depend on when the test runs.
    if (task.createTime == 0)
        task.createTime = (m_clock += 60000);
    if (task.updateTime == 0)
        task.updateTime = task.createTime;
    m_tasks.append(task);
    // taskList() skips finished tasks, so a task that starts as SUCCESS gets its file here or not
    // at all. The NAS root must be set before for that.
    if (task.state == QLatin1String("SUCCESS"))
        writeCopy(task);
    return task.id;
}

QList<FakeReviewTask> FakeCameraReviewService::tasks() const
{
    QMutexLocker lock(&m_mutex);
    return m_tasks;
}

// One entry per accepted copy request, holding its file names in the order sent. Tasks put in by
// addTask() and refused requests leave no entry.
QList<QStringList> FakeCameraReviewService::jobs() const
{
    QMutexLocker lock(&m_mutex);
    return m_jobs;
}

void FakeCameraReviewService::setNoSpace(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_noSpace = on;
}

// Each task takes the count when a request creates it, so a change affects later tasks and not the
// running ones.
void FakeCameraReviewService::setListingsToFinish(int count)
{
    QMutexLocker lock(&m_mutex);
    m_listingsToFinish = count;
}

// While the root is empty tasks still finish, but no file is written.
void FakeCameraReviewService::setNasRoot(const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    m_nasRoot = folder;
}

// The path is the full request path, such as "/nas/review/getFileList". A delay of 0 makes it
// prompt again.
void FakeCameraReviewService::setDelay(const QString &path, int ms)
{
    QMutexLocker lock(&m_mutex);
    m_delays.insert(path, ms);
}

// Copied into each task as it is created, like the listing count, so earlier tasks keep their
// folder.
void FakeCameraReviewService::setTargetFolder(const QString &nasFolder)
{
    QMutexLocker lock(&m_mutex);
    m_targetFolder = nasFolder;
}

// Applies to error answers as well, since it stamps whatever the handler returned.
FakeResponse FakeCameraReviewService::delayed(const QString &path, FakeResponse answer) const
{
    QMutexLocker lock(&m_mutex);
    answer.delayMs = m_delays.value(path, 0);
    return answer;
}

bool FakeCameraReviewService::fromUser(const RecordedRequest &r) const
{
    return QString::fromUtf8(r.header("x-nas-sdktoken")) == m_op.accessToken();
}

// Reads m_cameras without locking, so the caller must hold the mutex.
bool FakeCameraReviewService::hasCamera(const QString &sn) const
{
    return std::any_of(m_cameras.cbegin(), m_cameras.cend(),
                       [&sn](const FakeReviewCamera &c) { return c.deviceSn == sn; });
}

void FakeCameraReviewService::writeCopy(const FakeReviewTask &task) const
{
    // Call with the mutex held. The name must be a single path component, and a folder containing
    // ".." anywhere is refused, even inside a name such as "a..b". A refusal is silent: the task
    // keeps its state and only the file is missing.
    if (m_nasRoot.isEmpty() || task.fileName.isEmpty() || task.fileName.contains(QLatin1Char('/')) ||
        task.nasPath.contains(QLatin1String("..")))
        return;
    // As every other write of the stand-in NAS: no link on the way leads it out of the disk.
    const std::optional<QString> local = localNasPath(m_nasRoot, task.nasPath + QLatin1Char('/') + task.fileName);
    if (!local)
        return;
    QDir().mkpath(QFileInfo(*local).absolutePath());
    // Opening for writing empties an existing file, so copying the same name twice leaves one
    // file. Its content names the recording, so a test can tell which copy it is looking at.
    QFile f(*local);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray("copied recording ") + task.fileName.toUtf8());
}

FakeResponse FakeCameraReviewService::devices(const RecordedRequest &r)
{
    if (!fromUser(r))
        return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
    // An empty or blank body passes and so does {}. Any member, or text that is not JSON, is
    // refused.
    if (!r.body.trimmed().isEmpty() && !reviewObjectWith(r.body, {}))
        return reviewBad(QStringLiteral("takes no body"));
    QMutexLocker lock(&m_mutex);
    QJsonArray list;
    for (const FakeReviewCamera &c : std::as_const(m_cameras)) {
        QJsonObject o{{QStringLiteral("deviceSn"), c.deviceSn},
                      {QStringLiteral("mac"), c.mac},
                      {QStringLiteral("createDate"), c.createDate}};
        // A camera without a name has no deviceName member at all, rather than an empty one.
        if (!c.deviceName.isEmpty())
            o.insert(QStringLiteral("deviceName"), c.deviceName);
        list.append(o);
    }
    return FakeResponse::envelope(200, reviewCompact(list), QStringLiteral("ok"));
}

FakeResponse FakeCameraReviewService::folders(const RecordedRequest &r)
{
    if (!fromUser(r))
        return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
    const std::optional<QJsonObject> body = reviewObjectWith(r.body, {QStringLiteral("deviceCode")});
    if (!body || !body->value(QStringLiteral("deviceCode")).isString())
        return reviewBad(QStringLiteral("takes {\"deviceCode\": text}"));
    const QString sn = body->value(QStringLiteral("deviceCode")).toString();
    QMutexLocker lock(&m_mutex);
    // Separates an unknown camera, answered 404, from a known one without folders, which gets an
    // empty list.
    if (!hasCamera(sn))
        return FakeResponse::envelope(404, "null", QStringLiteral("camera not found"));
    QJsonArray list;
    for (const FakeReviewFolder &f : std::as_const(m_folders)) {
        if (f.deviceSn != sn)
            continue;
        // packageId is put together from both parts, for instance "HV20240001-20240503", so equal
        // days on two cameras get different ids. lastOpTime repeats the creation date.
        list.append(QJsonObject{{QStringLiteral("packageName"), f.packageName},
                                {QStringLiteral("size"), f.size},
                                {QStringLiteral("createDate"), f.createDate},
                                {QStringLiteral("packageId"), sn + QLatin1Char('-') + f.packageName},
                                {QStringLiteral("lastOpTime"), f.createDate}});
    }
    return FakeResponse::envelope(200, reviewCompact(list), QStringLiteral("ok"));
}

FakeResponse FakeCameraReviewService::files(const RecordedRequest &r)
{
    if (!fromUser(r))
        return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
    const std::optional<QJsonObject> body =
        reviewObjectWith(r.body, {QStringLiteral("path"), QStringLiteral("deviceCode"), QStringLiteral("orderBy"),
                                  QStringLiteral("pageNo"), QStringLiteral("pageSize")});
    // The test for a missing body comes first because the others dereference it. The order and
    // page size are fixed: 1 and 20 are the only values taken.
    if (!body || !body->value(QStringLiteral("path")).isString() ||
        !body->value(QStringLiteral("deviceCode")).isString() || body->value(QStringLiteral("orderBy")) != 1 ||
        !reviewInteger(body->value(QStringLiteral("pageNo"))) ||
        body->value(QStringLiteral("pageNo")).toInteger() < 1 || body->value(QStringLiteral("pageSize")) != 20)
        return reviewBad(QStringLiteral("takes {path, deviceCode, orderBy: 1, pageNo >= 1, pageSize: 20}"));
    const QString sn = body->value(QStringLiteral("deviceCode")).toString();
    const QString folder = body->value(QStringLiteral("path")).toString();
    const qint64 page = body->value(QStringLiteral("pageNo")).toInteger();
    QMutexLocker lock(&m_mutex);
    // The folder must belong to this very camera. Without this check a misspelt folder would look
    // like an empty one.
    const bool known = std::any_of(m_folders.cbegin(), m_folders.cend(), [&](const FakeReviewFolder &f) {
        return f.deviceSn == sn && f.packageName == folder;
    });
    if (!known)
        return FakeResponse::envelope(404, "null", QStringLiteral("folder not found"));
    // Holds pointers into m_files rather than copies. They stay valid because the lock is held to
    // the end and nothing is added meanwhile.
    QList<const FakeReviewFile *> held;
    for (const FakeReviewFile &f : std::as_const(m_files))
        if (f.deviceSn == sn && f.packageName == folder)
            held.append(&f);
    QJsonArray list;
    // Pages count from 1: page 2 covers positions 20 to 39. With 45 files page 3 gives the last
    // five, and page 4 is an empty list, not an error.
    for (qint64 i = (page - 1) * 20; i < held.size() && i < page * 20; ++i) {
        const FakeReviewFile &f = *held.at(i);
        list.append(QJsonObject{{QStringLiteral("id"), f.id},
                                {QStringLiteral("name"), f.name},
                                {QStringLiteral("iconUrl"), f.iconUrl},
                                {QStringLiteral("size"), f.size},
                                {QStringLiteral("createDate"), f.createDate},
                                {QStringLiteral("lastOpTime"), f.createDate},
                                {QStringLiteral("people"), QStringLiteral("0")}});
    }
    return FakeResponse::envelope(200, reviewCompact(list), QStringLiteral("ok"));
}

FakeResponse FakeCameraReviewService::addTaskByUser(const RecordedRequest &r)
{
    if (!fromUser(r))
        return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
    const std::optional<QJsonObject> body = reviewObjectWith(
        r.body, {QStringLiteral("deviceCode"), QStringLiteral("deviceName"), QStringLiteral("jobList")});
    if (!body || !body->value(QStringLiteral("deviceCode")).isString() ||
        !body->value(QStringLiteral("deviceName")).isString() || !body->value(QStringLiteral("jobList")).isArray())
        return reviewBad(QStringLiteral("takes {deviceCode: text, deviceName: text, jobList: list}"));
    const QJsonArray jobs = body->value(QStringLiteral("jobList")).toArray();
    // Refuses an empty list as well, so an accepted request creates at least one task.
    if (jobs.isEmpty() || jobs.size() > 20)
        return reviewBad(QStringLiteral("a job list holds 1 to 20 recordings"));
    const QString sn = body->value(QStringLiteral("deviceCode")).toString();
    const QStringList members{QStringLiteral("fileDate"), QStringLiteral("fileId"), QStringLiteral("fileName"),
                              QStringLiteral("fileIcon"), QStringLiteral("fileSize")};
    QMutexLocker lock(&m_mutex);
    if (!hasCamera(sn))
        return FakeResponse::envelope(404, "null", QStringLiteral("camera not found"));
    // New tasks gather here first. A bad job anywhere in the list returns before m_tasks is
    // touched, so a request is taken as a whole or not at all.
    QList<FakeReviewTask> accepted;
    QStringList names;
    for (const QJsonValue &v : jobs) {
        // The job is turned back into text so that the same exact-member check used for bodies
        // serves for it too. An entry that is no object is refused in the same way.
        const std::optional<QJsonObject> job =
            v.isObject() ? reviewObjectWith(QJsonDocument(v.toObject()).toJson(), members) : std::nullopt;
        if (!job)
            return reviewBad(QStringLiteral("a job takes exactly ") + members.join(QStringLiteral(", ")));
        // Icon and size may be null, the other three members must be text. The size must be a
        // whole number, although files() sends it as the text stored with the recording.
        const QJsonValue icon = job->value(QStringLiteral("fileIcon"));
        const QJsonValue size = job->value(QStringLiteral("fileSize"));
        if (!job->value(QStringLiteral("fileDate")).isString() || !job->value(QStringLiteral("fileId")).isString() ||
            !job->value(QStringLiteral("fileName")).isString() || !(icon.isString() || icon.isNull()) ||
            !(reviewInteger(size) || size.isNull()))
            return reviewBad(QStringLiteral("a job member has the wrong type"));
        const QString date = job->value(QStringLiteral("fileDate")).toString();
        const QString id = job->value(QStringLiteral("fileId")).toString();
        const QString name = job->value(QStringLiteral("fileName")).toString();
        // fileDate is matched against the folder's packageName, and the id and name must belong to
        // the same recording. The device name sent with the request is not compared.
        const bool held = std::any_of(m_files.cbegin(), m_files.cend(), [&](const FakeReviewFile &f) {
            return f.deviceSn == sn && f.packageName == date && f.id == id && f.name == name;
        });
        if (!held)
            return FakeResponse::envelope(404, "null", QStringLiteral("recording not found: ") + name);
        FakeReviewTask task;
        task.fileName = name;
        // A null size is stored as 0, and a null icon becomes empty text in the same way.
        task.fileSize = size.isNull() ? 0 : size.toInteger();
        task.fileIcon = icon.toString();
        task.fileDate = date;
        task.nasPath = m_targetFolder;
        task.listingsToFinish = m_listingsToFinish;
        accepted.append(task);
        names.append(name);
    }
    // Comes after the checks, so a faulty request is still answered 400 or 404 when the disk
    // counts as full. Nothing is queued or recorded in this case.
    if (m_noSpace)
        return FakeResponse::envelope(kNoSpaceCode, "null", QStringLiteral("存储空间不足"));
    for (FakeReviewTask &task : accepted) {
        // Ids and times are given out only now, so a refused request uses up none.
        task.id = m_nextId++;
        task.createTime = task.updateTime = (m_clock += 60000);
        m_tasks.append(task);
    }
    m_jobs.append(names);
    return FakeResponse::envelope(200, "null", QStringLiteral("ok"));
}

FakeResponse FakeCameraReviewService::taskList(const RecordedRequest &r)
{
    if (!fromUser(r))
        return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
    const std::optional<QJsonObject> body =
        reviewObjectWith(r.body, {QStringLiteral("pageNum"), QStringLiteral("pageSize")});
    if (!body || !reviewInteger(body->value(QStringLiteral("pageNum"))) ||
        !reviewInteger(body->value(QStringLiteral("pageSize"))) ||
        body->value(QStringLiteral("pageNum")).toInteger() < 1 ||
        body->value(QStringLiteral("pageSize")).toInteger() < 1)
        return reviewBad(QStringLiteral("takes {pageNum >= 1, pageSize >= 1}"));
    const qint64 page = body->value(QStringLiteral("pageNum")).toInteger();
    const qint64 size = body->value(QStringLiteral("pageSize")).toInteger();
    QMutexLocker lock(&m_mutex);
    // The copies move on as the service is asked about them.
    for (FakeReviewTask &task : m_tasks) {
        // SUCCESS and FAIL are final: a finished task is neither counted down nor copied a second
        // time.
        if (task.state == QLatin1String("SUCCESS") || task.state == QLatin1String("FAIL"))
            continue;
        // With 3 listings to finish, the first two calls leave 2 and 1 and answer PROCESSING, and
        // the third reaches 0 and finishes. Values of 1 or less finish on the first call. Each
        // request counts for every unfinished task, whatever page it asks for.
        if (--task.listingsToFinish > 0) {
            task.state = QStringLiteral("PROCESSING");
            continue;
        }
        task.state = task.fails ? QStringLiteral("FAIL") : QStringLiteral("SUCCESS");
        task.updateTime = (m_clock += 60000);
        // Runs before the answer is built, so by the time a client reads SUCCESS the attempt to
        // write the file has been made.
        if (!task.fails)
            writeCopy(task);
    }
    QJsonArray list;
    // Pages count from 1, oldest task first. With a size of 2, page 2 covers positions 2 and 3.
    for (qint64 i = (page - 1) * size; i < m_tasks.size() && i < page * size; ++i) {
        const FakeReviewTask &t = m_tasks.at(i);
        const QJsonObject job{{QStringLiteral("fileName"), t.fileName},
                              {QStringLiteral("fileSize"), t.fileSize},
                              {QStringLiteral("fileIcon"), t.fileIcon},
                              {QStringLiteral("fileDate"), t.fileDate},
                              {QStringLiteral("nasPath"), t.nasPath}};
        // jobInfo is JSON carried as text inside the JSON answer, so a client has to parse it a
        // second time. remoteTaskId is made from the id, 9003 for task 3, which lets a test notice
        // if the two are mixed up.
        list.append(QJsonObject{{QStringLiteral("jobInfo"), QString::fromUtf8(reviewCompact(job))},
                                {QStringLiteral("id"), t.id},
                                {QStringLiteral("remoteTaskId"), 9000 + t.id},
                                {QStringLiteral("state"), t.state},
                                {QStringLiteral("createTime"), t.createTime},
                                {QStringLiteral("updateTime"), t.updateTime}});
    }
    // total counts the tasks of all pages, not just those in this answer, so a client can tell
    // when to stop asking.
    const QJsonObject data{{QStringLiteral("total"), m_tasks.size()}, {QStringLiteral("data"), list}};
    return FakeResponse::envelope(200, reviewCompact(data), QStringLiteral("ok"));
}

// Works through addCamera(), addFile() and addTask(), which lock one call at a time, so it must be
// called without the mutex. Set the NAS root before it if the finished demo task should leave a
// file.
void FakeCameraReviewService::seedDemo()
{
    addCamera({QStringLiteral("HV20240001"), QStringLiteral("A4:C1:38:10:22:01"), QStringLiteral("客厅摄像头"),
               QStringLiteral("2024-03-01 09:00:00")});
    addCamera({QStringLiteral("HV20240002"), QStringLiteral("A4:C1:38:10:22:02"), QStringLiteral("门口摄像头"),
               QStringLiteral("2024-03-12 18:30:00")});
    const QStringList days{QStringLiteral("20240503"), QStringLiteral("20240502"), QStringLiteral("20240501")};
    // Runs on across both cameras and every day, so no two files share an id.
    int serial = 1;
    for (const QString &sn : {QStringLiteral("HV20240001"), QStringLiteral("HV20240002")}) {
        for (int d = 0; d < days.size(); ++d) {
            const QString day = days.at(d);
            // Turns "20240503" into "2024-05-03".
            const QString date = day.left(4) + QLatin1Char('-') + day.mid(4, 2) + QLatin1Char('-') + day.mid(6, 2);
            // The first camera gets 8, 6 and 4 recordings for the three days, the second 5, 4 and
            // 3. The .ps file added after them is not in the count, and files() returns it with
            // the rest, so hiding it is up to the client.
            const int count = sn.endsWith(QLatin1Char('1')) ? 8 - 2 * d : 5 - d;
            addFolder({sn, day, qint64(count) * 12582912, date + QStringLiteral(" 00:05:00")});
            for (int i = 0; i < count; ++i) {
                // The hour and minute both grow with i: 08:15, 09:18 and so on up to 15:36 for the
                // eighth. The minute is not padded, which works because it starts at 15.
                const QString time = QStringLiteral("%1:%2").arg(8 + i, 2, 10, QLatin1Char('0')).arg(15 + i * 3);
                // Drops the colon for the file name, giving "20240503_0815". The temporary copy is
                // needed because remove() changes the string it is called on.
                const QString stem = day + QLatin1Char('_') + QString(time).remove(QLatin1Char(':'));
                addFile({sn, day, QStringLiteral("rec-%1").arg(serial++), stem + QStringLiteral(".mp4"), QString(),
                         QString::number(10485760 + i * 1572864),
                         date + QLatin1Char(' ') + time + QStringLiteral(":00")});
            }
            // The camera's index file travels with the recordings and is never shown.
            addFile({sn, day, QStringLiteral("rec-%1").arg(serial++), day + QStringLiteral(".ps"), QString(),
                     QStringLiteral("4096"), date + QStringLiteral(" 23:59:00")});
        }
    }
    // The demo tasks name recordings seeded above, but addTask() does not check that, so the names
    // must be kept in step by hand.
    FakeReviewTask done;
    done.state = QStringLiteral("SUCCESS");
    done.fileName = QStringLiteral("20240501_0815.mp4");
    done.fileSize = 10485760;
    done.fileDate = QStringLiteral("20240501");
    addTask(done);
    // addTask() took its own copy, so done still has id 0 and no times. Each task copied from it
    // therefore gets a fresh id and a later time.
    FakeReviewTask failed = done;
    failed.state = QStringLiteral("FAIL");
    failed.fileName = QStringLiteral("20240501_0918.mp4");
    addTask(failed);
    FakeReviewTask running = done;
    running.state = QStringLiteral("PROCESSING");
    running.fileName = QStringLiteral("20240502_0815.mp4");
    running.fileDate = QStringLiteral("20240502");
    // Stays PROCESSING for five task listings and finishes on the sixth.
    running.listingsToFinish = 6;
    addTask(running);
}

}  // namespace testsupport
