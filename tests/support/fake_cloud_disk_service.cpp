/*
 * Answers the cloud-disk requests of a client on a FakeOperator's control and transfer servers,
 * keeping folders, copy records and accepted jobs in memory. A session must first present a listed
 * token code; after that its token may list folders and start copies. An accepted job becomes
 * records that carry the asker's account, and a copy's progress is worked out from the clock when
 * records are read, with no timer or thread behind it. Handlers and the methods tests call share
 * this state under one mutex. Once a records file is set, changes to the records are also written
 * there, so a later instance can pick them up.
 */
#include "tests/support/fake_cloud_disk_service.h"

#include "tests/support/nas_path.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace testsupport {

namespace {

FakeResponse bad(const QString &why)
{
    return FakeResponse::envelope(400, "null", QStringLiteral("bad request: ") + why);
}

// The body as an object with exactly these member names; none otherwise.
std::optional<QJsonObject> objectWith(const QByteArray &body, const QStringList &names)
{
    // Names are sorted on both sides, so member order does not matter, but one missing or extra
    // member refuses the body. With an empty name list only {} passes; an empty body does not,
    // because it fails to parse.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    QStringList keys = o.keys();
    QStringList wanted = names;
    keys.sort();
    wanted.sort();
    if (keys != wanted)
        return std::nullopt;
    return o;
}

// toInteger() falls back to 0 for a number that is not whole, so 1.5 compares as 1.5 against 0 and
// is refused, while 0 and 7 compare equal to themselves.
bool isInteger(const QJsonValue &v)
{
    return v.isDouble() && v.toDouble() == double(v.toInteger());
}

// QJsonDocument holds only an object or an array, so the two need separate calls. A value of
// another type comes out as [].
QByteArray compact(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
}

}  // namespace

// The copy request is routed on the transfer server, the other three on the control server. The
// handlers capture this, so they go through m_lifeline, which the destructor closes.
FakeCloudDiskService::FakeCloudDiskService(FakeOperator &op) : m_op(op)
{
    const QString post = QStringLiteral("POST");
    m_lifeline.route(op.control(), post, QStringLiteral("/nas/nubrel/smartHome/authTokenCode"),
                     [this](const RecordedRequest &r) { return tokenCode(r); });
    m_lifeline.route(op.control(), post, QStringLiteral("/nas/nubrel/listFolder"),
                     [this](const RecordedRequest &r) { return listFolder(r); });
    m_lifeline.route(op.control(), post, QStringLiteral("/nas/user/fileTransfer/list"),
                     [this](const RecordedRequest &r) { return recordList(r); });
    m_lifeline.route(op.transfer(), post, QStringLiteral("/nasforward/file/transfer"),
                     [this](const RecordedRequest &r) { return transfer(r); });
}

FakeCloudDiskService::~FakeCloudDiskService()
{
    // Must come before the members go: the handlers use the mutex and lists of this object.
    m_lifeline.close();
}

void FakeCloudDiskService::addFolder(const FakeCloudFolder &folder)
{
    QMutexLocker lock(&m_mutex);
    m_folders.append(folder);
}

// Replaces the whole list. Sessions that were authorised with an earlier code stay authorised.
void FakeCloudDiskService::setTokenCodes(const QStringList &codes)
{
    QMutexLocker lock(&m_mutex);
    m_tokenCodes = codes;
}

// Applies to copies started from now on; those under way keep their doneAt, and only the point
// where they turn to status 2 shifts. With no time set, new copies get no doneAt and settle()
// leaves them alone.
void FakeCloudDiskService::setCopyTime(std::optional<std::chrono::milliseconds> time)
{
    QMutexLocker lock(&m_mutex);
    m_copyTime = time;
}

void FakeCloudDiskService::setClock(Clock clock)
{
    QMutexLocker lock(&m_mutex);
    m_clock = std::move(clock);
}

// Milliseconds since the epoch, from the test's clock if one is set. The callers hold the mutex,
// so the clock function runs under it.
qint64 FakeCloudDiskService::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

// Call with the mutex held. Brings timed records up to the present moment; records() and
// recordList() call it before they read, as nothing else advances a copy.
void FakeCloudDiskService::settle() const
{
    const qint64 at = now();
    const qint64 copyTime = m_copyTime ? qint64(m_copyTime->count()) : 0;
    bool changed = false;
    for (FakeCloneRecord &record : m_records) {
        if (record.doneAt == 0)
            continue;
        // A copy is at 1 for the first half of its time, at 2 for the second half and at 3 from
        // doneAt on. With a copy time of 1000 and doneAt 5000 it turns 2 at 4500 and 3 at 5000.
        // With no copy time the middle step vanishes and it goes straight from 1 to 3.
        const int status = at >= record.doneAt ? 3 : at >= record.doneAt - copyTime / 2 ? 2 : 1;
        changed = changed || status != record.status;
        record.status = status;
        // A done copy stays as it is.
        if (status == 3)
            record.doneAt = 0;
    }
    // Reading often would otherwise rewrite the file each time, even with no status moved.
    if (changed)
        saveRecords();
}

// Acceptance belongs to the access token, not the account: when the operator's current token
// changes, this is false until a code is sent with the new one.
bool FakeCloudDiskService::tokenCodeAccepted() const
{
    QMutexLocker lock(&m_mutex);
    return m_authorisedSessions.contains(m_op.accessToken());
}

// Returns true if the file was read, in which case its records replace those in memory. If it
// cannot be opened, the current records are written to it as a start and the result is false.
bool FakeCloudDiskService::keepRecordsIn(const QString &file)
{
    QMutexLocker lock(&m_mutex);
    m_recordsFile = file;
    QFile saved(file);
    if (!saved.open(QIODevice::ReadOnly)) {
        saveRecords();
        return false;
    }
    m_records.clear();
    const QJsonArray list = QJsonDocument::fromJson(saved.readAll()).array();
    const qint64 loaded = now();
    for (const QJsonValue &value : list) {
        const QJsonObject o = value.toObject();
        FakeCloneRecord record;
        record.id = o.value(QStringLiteral("id")).toInteger();
        record.fileName = o.value(QStringLiteral("fileName")).toString();
        record.localPath = o.value(QStringLiteral("localPath")).toString();
        record.remotePath = o.value(QStringLiteral("remotePath")).toString();
        record.fileSize = o.value(QStringLiteral("fileSize")).toInteger();
        record.status = o.value(QStringLiteral("status")).toInt(1);
        record.createTime = o.value(QStringLiteral("createTime")).toInteger();
        // Records kept before copies had owners are the account's current then.
        record.account = o.value(QStringLiteral("account")).toString(m_op.mobile());
        record.doneAt = o.value(QStringLiteral("doneAt")).toInteger();
        // A record saved at status 1 without a finishing time would never move, since settle()
        // skips doneAt 0. Giving it the load time makes the next settle() finish it. A record with
        // a saved doneAt keeps it, so a copy that fell due in the meantime is finished then too.
        if (record.status == 1 && record.doneAt == 0)
            record.doneAt = loaded;
        // New ids continue above the loaded ones: after ids 3 and 7 the next is 8.
        m_nextId = std::max(m_nextId, record.id + 1);
        m_records.append(record);
    }
    return true;
}

// Call with the mutex held. Does nothing until keepRecordsIn() has named a file. The member names
// must match those keepRecordsIn() reads.
void FakeCloudDiskService::saveRecords() const
{
    if (m_recordsFile.isEmpty())
        return;
    QJsonArray list;
    for (const FakeCloneRecord &rec : m_records) {
        list.append(QJsonObject{{QStringLiteral("id"), rec.id},
                                {QStringLiteral("fileName"), rec.fileName},
                                {QStringLiteral("localPath"), rec.localPath},
                                {QStringLiteral("remotePath"), rec.remotePath},
                                {QStringLiteral("fileSize"), rec.fileSize},
                                {QStringLiteral("status"), rec.status},
                                {QStringLiteral("createTime"), rec.createTime},
                                {QStringLiteral("account"), rec.account},
                                {QStringLiteral("doneAt"), rec.doneAt}});
    }
    // QSaveFile writes to a temporary file and replaces the real one only on commit, so a write
    // cut short leaves the previous records in place.
    QSaveFile file(m_recordsFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(list).toJson());
        file.commit();
    }
}

// An id of 0 asks for the next number and an empty account means the operator's current one; other
// values are kept as given.
void FakeCloudDiskService::addRecord(FakeCloneRecord record)
{
    QMutexLocker lock(&m_mutex);
    if (record.id == 0)
        record.id = m_nextId++;
    if (record.account.isEmpty())
        record.account = m_op.mobile();
    m_records.append(record);
    saveRecords();
}

QList<FakeCloneRecord> FakeCloudDiskService::records() const
{
    QMutexLocker lock(&m_mutex);
    settle();
    return m_records;
}

void FakeCloudDiskService::setRecordStatus(int index, int status)
{
    QMutexLocker lock(&m_mutex);
    if (index >= 0 && index < m_records.size()) {
        m_records[index].status = status;
        // Takes the record off the clock, otherwise the next settle() would overwrite the status
        // set here.
        m_records[index].doneAt = 0;
    }
    saveRecords();
}

QList<QStringList> FakeCloudDiskService::jobs() const
{
    QMutexLocker lock(&m_mutex);
    return m_jobs;
}

// The account behind the request's token, or none if the operator does not know the token; the
// handlers answer 1010 then.
std::optional<QString> FakeCloudDiskService::askerOf(const RecordedRequest &r) const
{
    return m_op.accountOfToken(QString::fromUtf8(r.header("x-nas-sdktoken")));
}

// Call with the mutex held. Climbs from the folder to the root "0", putting each name in front:
// folder 12 "b" inside folder 5 "a" gives "/a/b", and "0" itself gives "/". An empty result means
// that the folder or one of its ancestors is unknown, which callers answer with 404.
QString FakeCloudDiskService::folderPath(const QString &id) const
{
    QStringList names;
    QString at = id;
    // The fake's own tree has no loops; the bound only keeps a mistaken test from hanging.
    for (int depth = 0; depth < 100 && at != QLatin1String("0"); ++depth) {
        const auto it =
            std::find_if(m_folders.cbegin(), m_folders.cend(), [&at](const FakeCloudFolder &f) { return f.id == at; });
        if (it == m_folders.cend())
            return {};
        names.prepend(it->name);
        at = it->parentId;
    }
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}

FakeResponse FakeCloudDiskService::tokenCode(const RecordedRequest &r)
{
    if (!askerOf(r))
        return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
    const std::optional<QJsonObject> body = objectWith(r.body, {QStringLiteral("tokenCode")});
    if (!body || !body->value(QStringLiteral("tokenCode")).isString())
        return bad(QStringLiteral("takes {\"tokenCode\": text}"));
    QMutexLocker lock(&m_mutex);
    // A code is not used up: it works for further sessions as long as it is listed.
    if (!m_tokenCodes.contains(body->value(QStringLiteral("tokenCode")).toString()))
        return FakeResponse::envelope(500, "null", QStringLiteral("令牌码无效"));
    // Stores the session token itself, the key that listFolder() and transfer() look up before
    // they answer.
    m_authorisedSessions.insert(QString::fromUtf8(r.header("x-nas-sdktoken")));
    return FakeResponse::envelope(200, "null", QStringLiteral("ok"));
}

FakeResponse FakeCloudDiskService::listFolder(const RecordedRequest &r)
{
    if (!askerOf(r))
        return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
    const std::optional<QJsonObject> body = objectWith(r.body, {QStringLiteral("folderId")});
    // A missing body yields a null value here, which would pass as the root folder, so the check
    // below tests the body as well.
    const QJsonValue id = body ? body->value(QStringLiteral("folderId")) : QJsonValue();
    if (!body || !(id.isString() || id.isNull()))
        return bad(QStringLiteral("takes {\"folderId\": text or null}"));
    QMutexLocker lock(&m_mutex);
    if (!m_authorisedSessions.contains(QString::fromUtf8(r.header("x-nas-sdktoken"))))
        return FakeResponse::envelope(1403, "null", QStringLiteral("token code required"));
    // A null folderId stands for the root, whose children have the parentId "0".
    const QString parent = id.isNull() ? QStringLiteral("0") : id.toString();
    if (parent != QLatin1String("0") && folderPath(parent).isEmpty())
        return FakeResponse::envelope(404, "null", QStringLiteral("folder not found"));
    QJsonArray list;
    // Direct children only. A known folder without any gives an empty list, not an error.
    for (const FakeCloudFolder &f : std::as_const(m_folders)) {
        if (f.parentId != parent)
            continue;
        list.append(QJsonObject{{QStringLiteral("id"), f.id},
                                {QStringLiteral("parentId"), f.parentId},
                                {QStringLiteral("name"), f.name},
                                {QStringLiteral("createDate"), f.lastOpTime},
                                {QStringLiteral("lastOpTime"), f.lastOpTime},
                                {QStringLiteral("starLabel"), 0},
                                {QStringLiteral("rev"), 1},
                                {QStringLiteral("fileCata"), 0}});
    }
    return FakeResponse::envelope(200, compact(list), QStringLiteral("ok"));
}

// Checks the whole job before it changes anything: one bad file refuses the request, with no
// record added and no id used.
FakeResponse FakeCloudDiskService::transfer(const RecordedRequest &r)
{
    const std::optional<QString> asker = askerOf(r);
    if (!asker)
        return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
    const std::optional<QJsonObject> body =
        objectWith(r.body, {QStringLiteral("uploadToken"), QStringLiteral("fileList")});
    if (!body || !body->value(QStringLiteral("uploadToken")).isString() ||
        !body->value(QStringLiteral("fileList")).isArray())
        return bad(QStringLiteral("takes {\"uploadToken\": text, \"fileList\": list}"));
    const QJsonArray files = body->value(QStringLiteral("fileList")).toArray();
    if (files.isEmpty() || files.size() > 10)
        return bad(QStringLiteral("a job copies 1 to 10 files"));
    const QString token = body->value(QStringLiteral("uploadToken")).toString();
    QMutexLocker lock(&m_mutex);
    if (!m_authorisedSessions.contains(QString::fromUtf8(r.header("x-nas-sdktoken"))))
        return FakeResponse::envelope(1403, "null", QStringLiteral("token code required"));
    QList<FakeCloneRecord> accepted;
    QStringList paths;
    const QStringList members{QStringLiteral("fileName"), QStringLiteral("mvDirectory"), QStringLiteral("zrDirectory"),
                              QStringLiteral("mvFolderId"), QStringLiteral("fileSize")};
    for (const QJsonValue &v : files) {
        // objectWith() takes bytes, so the element is turned back into JSON text to get the same
        // exact-members check as a body.
        const std::optional<QJsonObject> f =
            v.isObject() ? objectWith(QJsonDocument(v.toObject()).toJson(), members) : std::nullopt;
        if (!f)
            return bad(QStringLiteral("a file takes exactly ") + members.join(QStringLiteral(", ")));
        const QJsonValue name = f->value(QStringLiteral("fileName"));
        const QJsonValue mv = f->value(QStringLiteral("mvDirectory"));
        const QJsonValue zr = f->value(QStringLiteral("zrDirectory"));
        const QJsonValue folderId = f->value(QStringLiteral("mvFolderId"));
        const QJsonValue size = f->value(QStringLiteral("fileSize"));
        if (!name.isString() || !mv.isString() || !zr.isString() || !(folderId.isNull() || isInteger(folderId)) ||
            !(size.isNull() || isInteger(size)))
            return bad(QStringLiteral("a file member has the wrong type"));
        if (!mv.toString().endsWith(QLatin1Char('/')) || !zr.toString().endsWith(QLatin1Char('/')))
            return bad(QStringLiteral("folder paths end in \"/\""));
        const QString target =
            folderId.isNull() ? QStringLiteral("/") : folderPath(QString::number(folderId.toInteger()));
        if (target.isEmpty())
            return FakeResponse::envelope(404, "null", QStringLiteral("target folder not found"));
        // folderPath() has no closing slash except for the root, while mvDirectory must have one:
        // "/a/b" has to arrive as "/a/b/", and a null mvFolderId requires "/".
        if ((target == QLatin1String("/") ? target : target + QLatin1Char('/')) != mv.toString())
            return bad(QStringLiteral("mvDirectory does not match mvFolderId"));
        const QString nasPath = zr.toString() + name.toString();
        // An operation token names one NAS path: it copies that file and nothing else.
        const std::optional<FakeOperator::FileGrant> grant = m_op.fileGrant(token);
        // The grant must cover this source file and belong to the account asking. One token serves
        // the whole job, so each entry has to resolve to the path it names.
        if (!grant || grant->path != resolveNasPath(nasPath) || grant->account != *asker)
            return FakeResponse::envelope(1010, "null", QStringLiteral("upload token invalid"));
        FakeCloneRecord record;
        record.fileName = name.toString();
        record.localPath = zr.toString();
        record.remotePath = mv.toString() + name.toString();
        record.fileSize = size.isNull() ? 0 : size.toInteger();
        record.account = *asker;
        accepted.append(record);
        paths.append(nasPath);
    }
    // All files have passed. The time is read once, so the copies of a job start and finish
    // together.
    const qint64 at = now();
    for (FakeCloneRecord &record : accepted) {
        record.id = m_nextId++;
        // createTime is in seconds while doneAt stays in milliseconds: 1714528800123 is stored as
        // 1714528800.
        record.createTime = at / 1000;
        if (m_copyTime)
            record.doneAt = at + m_copyTime->count();
        m_records.append(record);
    }
    // jobs() reports the NAS source paths of each accepted job, in request order.
    m_jobs.append(paths);
    saveRecords();
    return FakeResponse::envelope(200, "null", QStringLiteral("ok"));
}

FakeResponse FakeCloudDiskService::recordList(const RecordedRequest &r)
{
    const std::optional<QString> asker = askerOf(r);
    if (!asker)
        return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
    if (!objectWith(r.body, {}))
        return bad(QStringLiteral("takes {}"));
    QMutexLocker lock(&m_mutex);
    // Must run before the list is built, or the answer would show statuses from the last read.
    settle();
    QJsonArray list;
    for (const FakeCloneRecord &rec : std::as_const(m_records)) {
        // Accounts see only their own copies, and the total below counts just these.
        if (rec.account != *asker)
            continue;
        list.append(QJsonObject{{QStringLiteral("id"), rec.id},
                                {QStringLiteral("account"), rec.account},
                                {QStringLiteral("fileName"), rec.fileName},
                                {QStringLiteral("remotePath"), rec.remotePath},
                                {QStringLiteral("localPath"), rec.localPath},
                                {QStringLiteral("fileSize"), rec.fileSize},
                                {QStringLiteral("status"), rec.status},
                                {QStringLiteral("direction"), 1},
                                {QStringLiteral("createTime"), rec.createTime},
                                {QStringLiteral("updateTime"), rec.createTime}});
    }
    const QJsonObject data{{QStringLiteral("total"), list.size()}, {QStringLiteral("list"), list}};
    return FakeResponse::envelope(200, compact(data), QStringLiteral("ok"));
}

}  // namespace testsupport
