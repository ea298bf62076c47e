/*
 * Answers a NAS's relay and capacity requests out of an ordinary local folder, so what a client
 * creates, renames or deletes through it changes under m_root on disk. A relay request is checked
 * for its exact shape, offered to the hooks, logged, matched against the scripted faults and then
 * dispatched to a file operation, whose answer is wrapped in two JSON layers. Capacity requests
 * take a shorter way: log, fault, answer. Handlers run on server threads while a test changes
 * faults, hooks, rights or volume, so that shared state is guarded by m_mutex; takeFault() and
 * dispatch() take no lock and rely on their caller holding it.
 */
#include "tests/support/fake_nas_disk.h"

#include "tests/support/nas_path.h"

#include <kit/path_join.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace testsupport {

namespace {
// These two serve three ends: the route registered by install(), the entry handleVolume() writes
// to the method log, and the name under which a fault for a capacity request must be added.
const QString kVolumePath = QStringLiteral("nas/volume/info");
const QString kSubCapacityPath = QStringLiteral("nas/account/getSubCapacity");
const QString kSmartAlbum = QStringLiteral("/智能相册");
const QStringList kAlbumFolders{QStringLiteral("人物"), QStringLiteral("动物"), QStringLiteral("植物"),
                                QStringLiteral("风景"), QStringLiteral("场所"), QStringLiteral("物品"),
                                QStringLiteral("交通"), QStringLiteral("美食"), QStringLiteral("动漫"),
                                QStringLiteral("其他")};
// Kept in lower case because the picture search lower-cases a file's suffix before looking it up:
// "A.JPG" is found as "jpg".
const QStringList kImageSuffixes{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                 QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("heic"),
                                 QStringLiteral("heif"), QStringLiteral("webp")};

QString joinNas(const QString &folder, const QString &name)
{
    return kit::joinPath(folder, name);
}

// "/a/b" gives "/a". For "/a" the last slash is at 0 and for a bare name it is -1; both give "/",
// so the result is never empty.
QString parentOf(const QString &nasPath)
{
    const qsizetype slash = nasPath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : nasPath.left(slash);
}

// "/a/b" gives "b", and a path without a slash comes back whole, since -1 + 1 starts at 0. The
// root "/" has an empty name.
QString nameOf(const QString &nasPath)
{
    return nasPath.mid(nasPath.lastIndexOf(QLatin1Char('/')) + 1);
}

// An invalid time becomes 0, so a row carries a number even where the file system reports no such
// time.
qint64 secs(const QDateTime &t)
{
    return t.isValid() ? t.toSecsSinceEpoch() : 0;
}

// Integers come as numbers or decimal text.
qint64 intOf(const QJsonValue &v, qint64 fallback)
{
    // A number with a fraction, such as 1.5, yields the fallback rather than being rounded.
    if (v.isDouble())
        return v.toInteger(fallback);
    bool ok = false;
    // Null, booleans, arrays and objects give an empty text here, which does not parse, so they
    // end in the fallback too.
    const qint64 n = v.toString().toLongLong(&ok);
    return ok ? n : fallback;
}

// Adds up file sizes only; folders themselves count nothing, and a missing folder gives 0. The
// whole tree is walked on each call, so the cost grows with the number of files.
qint64 folderBytes(const QString &local)
{
    qint64 total = 0;
    QDirIterator it(local, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}
}  // namespace

// The root is made absolute once, so a later change of the working directory cannot move the disk,
// and paths found below it can be turned into NAS paths by cutting off its length.
FakeNasDisk::FakeNasDisk(const QString &rootFolder) : m_root(QDir(rootFolder).absolutePath())
{
    QDir().mkpath(m_root);
}

FakeNasDisk::~FakeNasDisk()
{
    // The installed handlers hold a bare pointer to this object. Closing first waits out the
    // running ones and turns later requests away before any member is destroyed, so the server may
    // outlive the disk.
    m_lifeline.close();
}

// Both relay paths share one handler; malformation() later checks that the path used suits the
// method. Routes go through the lifeline, not straight to the server, because the lambdas capture
// this.
void FakeNasDisk::install(FakeHttpServer &server, const QString &prefix)
{
    const auto nas = [this](const RecordedRequest &r) { return handleNas(r); };
    const auto volume = [this](const RecordedRequest &r) { return handleVolume(r); };
    m_lifeline.route(server, QStringLiteral("POST"), prefix + QStringLiteral("/nas/rd_center/data/get"), nas);
    m_lifeline.route(server, QStringLiteral("POST"), prefix + QStringLiteral("/nas/rd_center/sdk/data/get"), nas);
    m_lifeline.route(server, QStringLiteral("POST"), prefix + QLatin1Char('/') + kVolumePath, volume);
    m_lifeline.route(server, QStringLiteral("GET"), prefix + QLatin1Char('/') + kSubCapacityPath, volume);
}

// Resolves against the disk's own root, without regard to a space given by the setSpaceOf() hook.
std::optional<QString> FakeNasDisk::localPath(const QString &nasPath) const
{
    return localNasPath(m_root, nasPath);
}

// Faults are tried in the order they were added, so an earlier "*" fault is taken before a later
// one for a named method until its uses are spent.
void FakeNasDisk::addFault(const QString &method, const Fault &fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.append({method, fault});
}

void FakeNasDisk::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

void FakeNasDisk::setVolume(const Volume &volume)
{
    std::lock_guard lock(m_mutex);
    m_volume = volume;
}

// Dropping the folder first keeps it in the list at most once, so a single unlock undoes any
// number of locks. Give the folder in its resolved spelling, because dispatch() compares it with
// the resolved path.
void FakeNasDisk::setRightsLocked(const QString &directory, bool locked)
{
    std::lock_guard lock(m_mutex);
    m_lockedRights.removeAll(directory);
    if (locked)
        m_lockedRights << directory;
}

// One owner serves the whole disk: the rights list of every folder reports these same three
// values.
void FakeNasDisk::setRightsOwner(const QString &accountId, const QString &userName, const QString &author)
{
    std::lock_guard lock(m_mutex);
    m_ownerId = accountId;
    m_ownerName = userName;
    m_author = author;
}

// An empty mask removes the user's entry. dispatch() looks rights up by the resolved path, so
// another spelling of the same folder given here would not be found.
void FakeNasDisk::setRights(const QString &directory, const QString &userName, const QString &mask)
{
    std::lock_guard lock(m_mutex);
    if (mask.isEmpty())
        m_rights[directory].remove(userName);
    else
        m_rights[directory][userName] = mask;
}

QMap<QString, QString> FakeNasDisk::rights(const QString &directory) const
{
    std::lock_guard lock(m_mutex);
    return m_rights.value(directory);
}

// A copy of the names in the order they were logged. Requests answered by the guard or by a fault
// are included, malformed ones are not, and capacity requests appear under their path.
QStringList FakeNasDisk::methodLog() const
{
    std::lock_guard lock(m_mutex);
    return m_methods;
}

// The outer layer reports code 200 and "success" even for a NAS error; the result proper is the
// errorCode text one level down, as in
// {"code":200,"msg":"success","data":{"errorCode":...,"errorMsg":...,"data":null}}. A client that
// reads only the outer code would miss the failure.
QByteArray FakeNasDisk::envelope(const QString &errorCode, const QString &errorMsg, const QJsonValue &data)
{
    QJsonObject nas{{QStringLiteral("errorCode"), errorCode},
                    {QStringLiteral("errorMsg"), errorMsg},
                    {QStringLiteral("data"), data}};
    QJsonObject outer{{QStringLiteral("code"), 200},
                      {QStringLiteral("msg"), QStringLiteral("success")},
                      {QStringLiteral("data"), nas}};
    return QJsonDocument(outer).toJson(QJsonDocument::Compact);
}

// Takes the first fault that fits the method or is "*". The caller must hold m_mutex.
std::optional<FakeNasDisk::Fault> FakeNasDisk::takeFault(const QString &method)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        auto &[m, fault] = m_faults[i];
        if (m != method && m != QStringLiteral("*"))
            continue;
        // Copied before the count changes, because removeAt() below ends the life of the element
        // that fault refers to.
        const Fault taken = fault;
        // With times 2, the first request leaves 1 and the second reaches 0 and removes the fault.
        // A count of 0 or less is not touched, so such a fault stays until clearFaults().
        if (fault.times > 0 && --fault.times == 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

namespace {
// The last step of each answer, where a fault's transport effects are laid over the body already
// built. Without a fault only the Connection header is added.
FakeResponse shaped(FakeResponse response, const std::optional<FakeNasDisk::Fault> &fault)
{
    // No idle keep-alive connection is left behind, so a stopping server never waits on one.
    response.headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
    if (!fault)
        return response;
    response.delayMs = fault->delayMs;
    response.hang = fault->hang;
    response.dropConnection = fault->dropConnection;
    if (fault->rawBody)
        response.body = *fault->rawBody;
    // The fault's status replaces the response's in each case, even for a fault that is only meant
    // to delay.
    response.status = fault->httpStatus;
    return response;
}
}  // namespace

namespace {
// The JSON type a member must have. A number sent as text does not pass for Integer, nor a bare
// number for Text, even though intOf() would read both.
enum class Kind { Text, Integer };

struct Member
{
    QString name;
    Kind kind;
};

// Every method's relay path ("get" methods go to the SDK path with type 0) and the exact members
// of its "data", as the real control server checks them.
struct Schema
{
    bool get = false;
    QList<Member> members;
};

// Built on first use and constant afterwards. Requests read it before m_mutex is taken, possibly
// on several threads at once; the static local's one-time initialisation makes that work without a
// lock.
const QHash<QString, Schema> &schemas()
{
    static const QHash<QString, Schema> table = [] {
        const Member directory{QStringLiteral("directory"), Kind::Text};
        const Member filename{QStringLiteral("filename"), Kind::Text};
        const auto text = [](const char *name) { return Member{QString::fromLatin1(name), Kind::Text}; };
        QHash<QString, Schema> t;
        t.insert(QStringLiteral("capacity.nas.cloud.file.dir.create"), {false, {directory}});
        t.insert(QStringLiteral("capacity.nas.cloud.file.dir.exist"), {false, {directory}});
        t.insert(QStringLiteral("capacity.nas.cloud.file.dir.delete"), {false, {directory}});
        t.insert(QStringLiteral("capacity.nas.cloud.file.dir.rename"), {false, {directory, text("newDirectory")}});
        t.insert(QStringLiteral("capacity.nas.cloud.dir.stat"), {false, {directory}});
        t.insert(QStringLiteral("capacity.nas.cloud.file.exist"), {false, {directory, filename}});
        t.insert(QStringLiteral("capacity.nas.cloud.file.delete"), {false, {directory, filename}});
        t.insert(QStringLiteral("capacity.nas.cloud.file.rename"), {false, {directory, filename, text("newFilename")}});
        t.insert(QStringLiteral("capacity.nas.cloud.file.mda"), {true, {directory, filename}});
        // The two paging members differ in type: limit must be a number and offset a text, as in
        // {"limit":100,"offset":"0","directory":"/"}. The search methods below want limit as text.
        t.insert(QStringLiteral("capacity.nas.cloud.file.list"),
                 {false, {{QStringLiteral("limit"), Kind::Integer}, text("offset"), directory}});
        t.insert(QStringLiteral("capacity.nas.cloud.volume.find"), {false, {directory, text("key"), text("limit")}});
        t.insert(QStringLiteral("capacity.nas.cloud.volume.find.homeshare"),
                 {false, {directory, text("key"), text("limit")}});
        t.insert(QStringLiteral("capacity.nas.cloud_account_findtype"),
                 {false, {text("filetype"), text("orderby"), text("sort"), text("pagesize"), text("pagenum")}});
        t.insert(QStringLiteral("capacity.nas.cloud.dir.user.auth.list"), {false, {directory}});
        t.insert(QStringLiteral("capacity.nas.cloud.dir.user.auth.update"),
                 {false, {directory, text("updateUser"), text("mask")}});
        t.insert(QStringLiteral("capacity.nas.cloud.init.open.ai"), {false, {}});
        return t;
    }();
    return table;
}

// toInteger() gives 0 for a value with a fraction, so 1.5 fails the comparison while 2.0 passes.
// The bound is 2^53, below which a double holds each whole number exactly.
bool isInteger(const QJsonValue &v)
{
    return v.isDouble() && v.toDouble() == double(v.toInteger()) && std::abs(v.toDouble()) < 9007199254740992.0;
}

// Why the request is malformed; empty when it is well formed. An unknown method is not malformed:
// the NAS answers it with its own code.
QString malformation(const QString &path, const QJsonDocument &doc)
{
    if (!doc.isObject())
        return QStringLiteral("body is not a JSON object");
    const QJsonObject body = doc.object();
    const QStringList keys = body.keys();
    // keys() comes sorted, so the expected names must stand in alphabetical order here. The
    // comparison refuses missing and additional members alike.
    if (keys != QStringList{QStringLiteral("data"), QStringLiteral("method"), QStringLiteral("type")})
        return QStringLiteral("members must be method, type and data");
    if (!body.value(QStringLiteral("method")).isString())
        return QStringLiteral("method is not a text");
    if (!isInteger(body.value(QStringLiteral("type"))))
        return QStringLiteral("type is not an integer");
    if (!body.value(QStringLiteral("data")).isObject())
        return QStringLiteral("data is not an object");
    const auto schema = schemas().constFind(body.value(QStringLiteral("method")).toString());
    // For an unknown method neither the type, the path nor the data members are checked; the
    // request goes on and dispatch() answers it with kUnknownMethod.
    if (schema == schemas().constEnd())
        return {};
    if (body.value(QStringLiteral("type")).toInteger() != (schema->get ? 0 : 1))
        return QStringLiteral("type does not match the method");
    if (path.endsWith(QStringLiteral("/sdk/data/get")) != schema->get)
        return QStringLiteral("wrong relay path for the method");
    const QJsonObject data = body.value(QStringLiteral("data")).toObject();
    // The equal count, together with the loop finding each expected member, rules out additional
    // members without searching for them.
    if (data.size() != schema->members.size())
        return QStringLiteral("data members do not match the method");
    for (const Member &member : schema->members) {
        const QJsonValue v = data.value(member.name);
        if (v.isUndefined())
            return QStringLiteral("data lacks ") + member.name;
        if (member.kind == Kind::Text ? !v.isString() : !isInteger(v))
            return QStringLiteral("data member %1 has the wrong type").arg(member.name);
    }
    return {};
}
}  // namespace

// Runs in two stages: the guard and space hooks without the lock, then logging, fault and file
// operation under it. The file operations of concurrent requests therefore happen one after the
// other.
FakeResponse FakeNasDisk::handleNas(const RecordedRequest &request)
{
    // A body that is not JSON gives a null document, which malformation() reports as not being an
    // object, so parse errors need no branch of their own.
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    const QString why = malformation(request.path, doc);
    if (!why.isEmpty()) {
        const QJsonObject refusal{{QStringLiteral("code"), 400},
                                  {QStringLiteral("msg"), QStringLiteral("bad request: ") + why}};
        // The refusal keeps HTTP status 200 and carries its 400 in the JSON alone. It returns
        // before the log and the faults, so a malformed request uses up no fault.
        return shaped(FakeResponse::json(QJsonDocument(refusal).toJson(QJsonDocument::Compact)), std::nullopt);
    }
    const QJsonObject body = doc.object();
    const QString method = body.value(QStringLiteral("method")).toString();

    Guard guard;
    Visibility visibility;
    SpaceOf spaceOf;
    {
        // The hooks are copied so they can be called after the lock is released. A guard that
        // calls rights() or methodLog() would otherwise take m_mutex a second time on its own
        // thread.
        std::lock_guard lock(m_mutex);
        guard = m_guard;
        visibility = m_visibility;
        spaceOf = m_spaceOf;
    }
    // No hook, or a hook without an answer, leaves the space empty, which means the asker works
    // directly on the disk's root.
    const QString space = spaceOf ? spaceOf(request).value_or(QString()) : QString();
    if (guard) {
        // An answer from the guard ends the request here: it is logged, but the disk is not
        // touched and a waiting fault keeps its count.
        if (const std::optional<QByteArray> answer =
                guard(method, body.value(QStringLiteral("data")).toObject(), request)) {
            std::lock_guard lock(m_mutex);
            m_methods << method;
            return shaped(FakeResponse::json(*answer), std::nullopt);
        }
    }
    std::lock_guard lock(m_mutex);
    m_methods << method;
    const std::optional<Fault> fault = takeFault(method);
    // A drop with actFirst does the work and only then loses the answer: a delete, for example,
    // removes the file although the client sees its connection close.
    const bool actsFirst = fault && fault->dropConnection && fault->actFirst;
    // Faults that replace the answer stop here, before the disk changes. One that only delays or
    // sets a status falls through, so the operation is still carried out and its true answer is
    // shaped.
    if (fault && !actsFirst &&
        (!fault->errorCode.isEmpty() || fault->rawBody || fault->dropConnection || fault->hang)) {
        const QByteArray text =
            fault->errorCode.isEmpty() ? QByteArray() : envelope(fault->errorCode, fault->errorMsg, QJsonValue());
        return shaped(FakeResponse::json(text), fault);
    }
    // Without a hook every path is visible. The row flag is true when a folder's listing asks and
    // false when a search does.
    const auto visible = [&visibility, &request](const QString &nasPath, bool row) {
        return !visibility || visibility(request, nasPath, row);
    };
    const Answer answer = dispatch(method, body.value(QStringLiteral("data")).toObject(), visible, space);
    return shaped(FakeResponse::json(envelope(answer.code, answer.msg, answer.data)), fault);
}

// A request that has already copied the former hook still finishes with it, so that one may run on
// after this returns. An empty function removes the hook.
void FakeNasDisk::setGuard(Guard guard)
{
    std::lock_guard lock(m_mutex);
    m_guard = std::move(guard);
}

// Unlike the guard and the space hook, this one is called from dispatch() while m_mutex is held,
// so it should stay clear of members that take that lock.
void FakeNasDisk::setVisibility(Visibility visibility)
{
    std::lock_guard lock(m_mutex);
    m_visibility = std::move(visibility);
}

void FakeNasDisk::setSpaceOf(SpaceOf spaceOf)
{
    std::lock_guard lock(m_mutex);
    m_spaceOf = std::move(spaceOf);
}

// Capacity requests pass neither the shape check nor the guard. Their answer has one layer only:
// the volume lies directly in the outer "data".
FakeResponse FakeNasDisk::handleVolume(const RecordedRequest &request)
{
    std::lock_guard lock(m_mutex);
    const QString key = request.path.contains(QStringLiteral("getSubCapacity")) ? kSubCapacityPath : kVolumePath;
    m_methods << key;
    const std::optional<Fault> fault = takeFault(key);
    if (fault && !fault->errorCode.isEmpty()) {
        // Here the fault's code becomes the outer number, not a nested text. A code that is not
        // decimal turns into 0.
        const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("code"), fault->errorCode.toInt()},
                                                          {QStringLiteral("msg"), fault->errorMsg}})
                                    .toJson(QJsonDocument::Compact);
        return shaped(FakeResponse::json(text), fault);
    }
    // A userSize above 0 is reported as set; otherwise it is measured from the files on disk, so
    // it follows uploads and deletes.
    const QJsonObject volume{
        {QStringLiteral("capacity"), m_volume.capacity},
        {QStringLiteral("capacityUsed"), m_volume.capacityUsed},
        {QStringLiteral("internalConnect"), m_volume.internalConnect},
        {QStringLiteral("status"), m_volume.status},
        {QStringLiteral("volumeName"), m_volume.volumeName},
        {QStringLiteral("size"), m_volume.size},
        {QStringLiteral("userSize"), m_volume.userSize > 0 ? m_volume.userSize : folderBytes(m_root)}};
    const QJsonObject outer{{QStringLiteral("code"), 200},
                            {QStringLiteral("msg"), QStringLiteral("success")},
                            {QStringLiteral("data"), volume}};
    return shaped(FakeResponse::json(QJsonDocument(outer).toJson(QJsonDocument::Compact)), fault);
}

// Refuses names that could lead out of the folder they are joined to: "..", or "a/b", which would
// address a file one level further down. The backslash is a separator on Windows.
bool FakeNasDisk::isValidName(const QString &name) const
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(u'\0'));
}

// The name is passed apart from the file because the two can differ: "." and ".." are described by
// the folder itself. Folders report a fixed size of 4096, not that of their content.
QJsonObject FakeNasDisk::rowFor(const QString &nasFolder, const QString &name, const QString &localFile) const
{
    const QFileInfo info(localFile);
    return QJsonObject{{QStringLiteral("path"), nasFolder},
                       {QStringLiteral("filename"), name},
                       {QStringLiteral("type"), info.isDir() ? QStringLiteral("DIR") : QStringLiteral("REG")},
                       {QStringLiteral("size"), info.isDir() ? 4096 : info.size()},
                       {QStringLiteral("atime"), secs(info.lastRead())},
                       {QStringLiteral("mtime"), secs(info.lastModified())}};
}

// Returns one page of a folder. An empty array can mean an empty page or a failure, so the caller
// must look at ok, which is false when the path has no local place or is no folder.
QJsonArray FakeNasDisk::listing(const QString &dir, bool &ok, qint64 offset, qint64 limit, const Visible &visible,
                                const QString &space) const
{
    QJsonArray rows;
    const std::optional<QString> local = localSpacePath(m_root, space, dir);
    ok = local && QFileInfo(*local).isDir();
    if (!ok)
        return rows;
    QStringList entries =
        QDir(*local).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    // An own space's root also leads into the shared space, which lies in this disk's folder.
    const QString shared = kSharedSpaceRoot.mid(1);
    // Added only at "/" and only when the own space has no entry of that name, so the row cannot
    // appear twice. The list is sorted again to put it in its place.
    if (!space.isEmpty() && dir == QStringLiteral("/") && !entries.contains(shared) &&
        QFileInfo(m_root + kSharedSpaceRoot).isDir()) {
        entries << shared;
        entries.sort();
    }
    // These two always lead the list and count towards offset and limit, and the visibility hook
    // is not asked about them.
    QStringList names{QStringLiteral("."), QStringLiteral("..")};
    for (const QString &name : entries) {
        // Hidden entries are dropped before paging, so they leave no gaps in the offsets and do
        // not shorten a page.
        if (visible(joinNas(dir, name), true))
            names << name;
    }
    // Only the asked page is described, so paging through a large folder stays cheap.
    for (qint64 i = offset; i < names.size() && i < offset + limit; ++i) {
        const QString &name = names.at(i);
        const bool self = i < 2;
        // The shared space's row of an own space's root stands for the one folder all share.
        const QString entry = self ? *local : localSpacePath(m_root, space, joinNas(dir, name)).value_or(QString());
        QJsonObject row = rowFor(dir, name, entry);
        // The offset is where the next page begins. With offset 0 and limit 2 the rows "." and
        // ".." carry 1 and 2, and asking again from 2 starts at the first true entry.
        row.insert(QStringLiteral("offset"), i + 1);
        rows.append(row);
    }
    return rows;
}

// Carries out one method on the local folder; the caller must hold m_mutex. Refusals are returned
// as an Answer with a NAS code, and handleNas() wraps them like successes.
FakeNasDisk::Answer FakeNasDisk::dispatch(const QString &method, const QJsonObject &data, const Visible &visible,
                                          const QString &space)
{
    // Where a path lies for this asker: its own space, or the shared one.
    const auto localOf = [this, &space](const QString &nasPath) { return localSpacePath(m_root, space, nasPath); };
    const QString spaceRoot = space.isEmpty() ? m_root : QDir(space).absolutePath();
    // Both roots count, so neither the disk nor an asker's own space can be deleted or renamed, or
    // be the target of a rename.
    const auto isRoot = [this, &spaceRoot](const QString &local) { return local == m_root || local == spaceRoot; };
    const auto fail = [](const QString &code, const QString &msg) { return Answer{code, msg, QJsonValue()}; };
    const auto done = [](const QJsonValue &value = QJsonValue()) {
        return Answer{kOk, QStringLiteral("success"), value};
    };
    // The path is resolved before anything else: every spelling of a folder is that folder.
    const std::optional<QString> resolved = resolveNasPath(data.value(QStringLiteral("directory")).toString());
    // Only a directory that was sent and cannot be resolved is refused. Methods without that
    // member, such as the picture search, go on with "/".
    if (!resolved && data.contains(QStringLiteral("directory")))
        return fail(kBadPath, QStringLiteral("非法路径"));
    const QString directory = resolved.value_or(QStringLiteral("/"));
    const QString filename = data.value(QStringLiteral("filename")).toString();

    if (method == QStringLiteral("capacity.nas.cloud.file.dir.create")) {
        const auto local = localOf(directory);
        if (!local)
            return fail(kBadPath, QStringLiteral("非法路径"));
        // An existing file of that name counts as taken as well. mkpath() then creates missing
        // parent folders along with the last one.
        if (QFileInfo::exists(*local))
            return fail(kNameTaken, QStringLiteral("目录已存在"));
        return QDir().mkpath(*local) ? done() : fail(kBadPath, QStringLiteral("创建失败"));
    }
    if (method == QStringLiteral("capacity.nas.cloud.file.dir.exist")) {
        const auto local = localOf(directory);
        if (!local)
            return fail(kBadPath, QStringLiteral("非法路径"));
        return done(QFileInfo(*local).isDir());
    }
    if (method == QStringLiteral("capacity.nas.cloud.file.dir.delete")) {
        const auto local = localOf(directory);
        if (!local || isRoot(*local))
            return fail(kBadPath, QStringLiteral("非法路径"));
        if (!QFileInfo(*local).isDir())
            return fail(kNotFound, QStringLiteral("目录不存在"));
        return QDir(*local).removeRecursively() ? done() : fail(kBadPath, QStringLiteral("删除失败"));
    }
    if (method == QStringLiteral("capacity.nas.cloud.file.dir.rename")) {
        const QString target = data.value(QStringLiteral("newDirectory")).toString();
        const auto from = localOf(directory);
        // Only "directory" was resolved above, so the new path needs its own check here.
        const auto to = resolveNasPath(target) ? localOf(target) : std::nullopt;
        if (!from || !to || isRoot(*from) || isRoot(*to))
            return fail(kBadPath, QStringLiteral("非法路径"));
        if (!QFileInfo::exists(*from))
            return fail(kNotFound, QStringLiteral("文件不存在"));
        if (QFileInfo::exists(*to))
            return fail(kNameTaken, QStringLiteral("文件已存在"));
        // The added slashes make this compare whole names: "/a" to "/a/b" is refused, whereas "/a"
        // to "/ab" is allowed.
        if ((*to + QLatin1Char('/')).startsWith(*from + QLatin1Char('/')))
            return fail(kBadPath, QStringLiteral("不能移动到自身"));
        // With the other causes ruled out above, a failing rename is reported as a missing target
        // folder; unlike create, it makes no parents.
        return QDir().rename(*from, *to) ? done() : fail(kNotFound, QStringLiteral("目标目录不存在"));
    }
    if (method == QStringLiteral("capacity.nas.cloud.dir.stat")) {
        const auto local = localOf(directory);
        if (!local)
            return fail(kBadPath, QStringLiteral("非法路径"));
        if (!QFileInfo::exists(*local))
            return fail(kNotFound, QStringLiteral("目录不存在"));
        // Asked about "/", this gives path "/" with an empty filename. Only existence was checked,
        // so a file can be described too.
        QJsonObject row = rowFor(parentOf(directory), nameOf(directory), *local);
        row.insert(QStringLiteral("offset"), 0);
        return done(QJsonArray{row});
    }
    if (method == QStringLiteral("capacity.nas.cloud.file.exist")) {
        const auto local = localOf(joinNas(directory, filename));
        if (!local || !isValidName(filename))
            return fail(kBadPath, QStringLiteral("非法路径"));
        // A folder of that name gives false, not an error.
        return done(QFileInfo(*local).isFile());
    }
    if (method == QStringLiteral("capacity.nas.cloud.file.delete")) {
        const auto local = localOf(joinNas(directory, filename));
        if (!local || !isValidName(filename))
            return fail(kBadPath, QStringLiteral("非法路径"));
        if (!QFileInfo(*local).isFile())
            return fail(kNotFound, QStringLiteral("文件不存在"));
        return QFile::remove(*local) ? done() : fail(kBadPath, QStringLiteral("删除失败"));
    }
    if (method == QStringLiteral("capacity.nas.cloud.file.rename")) {
        const QString newName = data.value(QStringLiteral("newFilename")).toString();
        const auto from = localOf(joinNas(directory, filename));
        const auto to = localOf(joinNas(directory, newName));
        if (!from || !to || !isValidName(filename) || !isValidName(newName))
            return fail(kBadPath, QStringLiteral("非法路径"));
        if (!QFileInfo::exists(*from))
            return fail(kNotFound, QStringLiteral("文件不存在"));
        // Renaming a file to its present name ends here as well, since the file itself is found at
        // the target.
        if (QFileInfo::exists(*to))
            return fail(kNameTaken, QStringLiteral("文件已存在"));
        return QDir().rename(*from, *to) ? done() : fail(kBadPath, QStringLiteral("重命名失败"));
    }
    if (method == QStringLiteral("capacity.nas.cloud.file.mda")) {
        const auto local = localOf(joinNas(directory, filename));
        if (!local || !isValidName(filename))
            return fail(kBadPath, QStringLiteral("非法路径"));
        QFile file(*local);
        if (!QFileInfo(*local).isFile() || !file.open(QIODevice::ReadOnly))
            return fail(kNotFound, QStringLiteral("文件不存在"));
        QCryptographicHash hash(QCryptographicHash::Md5);
        // Reads the open file to its end through the device, so a large file need not be in memory
        // at once.
        hash.addData(&file);
        return done(QJsonObject{{QStringLiteral("size"), file.size()},
                                {QStringLiteral("md5"), QString::fromLatin1(hash.result().toHex())}});
    }
    if (method == QStringLiteral("capacity.nas.cloud.file.list")) {
        bool ok = false;
        // A missing or unreadable offset becomes 0 and limit 100, and negative values are raised
        // to 0. A limit of 0 gives an empty page, not an error.
        const qint64 offset = std::max<qint64>(0, intOf(data.value(QStringLiteral("offset")), 0));
        const qint64 limit = std::max<qint64>(0, intOf(data.value(QStringLiteral("limit")), 100));
        const QJsonArray page = listing(directory, ok, offset, limit, visible, space);
        if (!ok)
            return fail(localOf(directory) ? kNotFound : kBadPath, QStringLiteral("目录不存在"));
        return done(page);
    }
    if (method == QStringLiteral("capacity.nas.cloud.volume.find") ||
        method == QStringLiteral("capacity.nas.cloud.volume.find.homeshare")) {
        // The shared-space variant works with paths relative to the shared space, both ways.
        const bool homeShare = method.endsWith(QStringLiteral("homeshare"));
        // The shared root is put in front just below, so the directory must come without it.
        if (homeShare && directory.startsWith(QStringLiteral("/homeshare")))
            return fail(kBadPath, QStringLiteral("非法路径"));
        const QString base =
            homeShare ? resolveNasPath(kSharedSpaceRoot + directory).value_or(kSharedSpaceRoot) : directory;
        const auto local = localOf(base);
        if (!local)
            return fail(kBadPath, QStringLiteral("非法路径"));
        // A hit's NAS path: the searched folder's, followed by the way below it.
        const auto nasPathOf = [&base, &local](const QString &localPath) {
            // With base "/" searched at /tmp/disk, "/tmp/disk/a/b" becomes "/a/b". The base "/" is
            // left out because the remainder already begins with a slash.
            return (base == QStringLiteral("/") ? QString() : base) + localPath.mid(local->size());
        };
        const QString key = data.value(QStringLiteral("key")).toString();
        bool limitOk = false;
        const qint64 limit = data.value(QStringLiteral("limit")).toString().toLongLong(&limitOk);
        // Here the limit must be a positive decimal text; there is no default as in the listing.
        if (!limitOk || limit <= 0)
            return fail(kBadPath, QStringLiteral("非法参数"));
        QStringList found;
        // Folders are hits as well, in the same five members as files: the answer has no kind.
        QDirIterator it(*local, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // An empty key is contained in each name, so it finds everything visible below the
            // folder.
            if (it.fileName().contains(key, Qt::CaseInsensitive) && visible(nasPathOf(it.filePath()), false))
                found << it.filePath();
        }
        // The iterator promises no order. Sorting before the limit is applied makes the same files
        // give the same hits.
        found.sort();
        QJsonArray hits;
        for (const QString &file : found) {
            if (hits.size() >= limit)
                break;
            const QFileInfo info(file);
            const QString inSpace = nasPathOf(info.absolutePath());
            // The folder goes out in the form the asker used: a shared-space search in "/docs"
            // reports "/docs/", without the shared root. A hit directly at the top has an empty
            // folder and becomes "/".
            const QString folder = homeShare ? inSpace.mid(kSharedSpaceRoot.size()) : inSpace;
            hits.append(
                QJsonObject{{QStringLiteral("filepath"), (folder.isEmpty() ? QString() : folder) + u'/'},
                            {QStringLiteral("filename"), info.fileName()},
                            {QStringLiteral("filesize"), QString::number(info.size())},
                            {QStringLiteral("filetime"), QStringLiteral("%1.000000").arg(secs(info.lastModified()))},
                            {QStringLiteral("timeaxis"), QString::number(secs(info.lastModified()))}});
        }
        return done(hits);
    }
    if (method == QStringLiteral("capacity.nas.cloud_account_findtype")) {
        // Every picture of the asker's own space, and, for a sub-account, of the shared space.
        QList<QPair<QFileInfo, QString>> images;  // the file and its folder's NAS path
        QStringList roots{spaceRoot};
        // For the main disk the shared space already lies below m_root, so adding it there would
        // list its pictures twice.
        if (spaceRoot != m_root)
            roots << m_root + kSharedSpaceRoot;
        for (const QString &root : roots) {
            const QString nasBase = root == spaceRoot ? QString() : kSharedSpaceRoot;
            QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                // For an own space's files the remainder after the root is the NAS path; for
                // shared ones the shared root goes in front, so the two cannot be confused.
                const QString nasPath = nasBase + it.filePath().mid(root.size());
                if (kImageSuffixes.contains(it.fileInfo().suffix().toLower()) && visible(nasPath, false))
                    images.append({it.fileInfo(), nasBase + it.fileInfo().absolutePath().mid(root.size())});
            }
        }
        // Newest first, with the path deciding between equal times. Without that second key, files
        // written at the same moment could change places between two page requests.
        std::sort(images.begin(), images.end(), [](const auto &a, const auto &b) {
            if (a.first.lastModified() != b.first.lastModified())
                return a.first.lastModified() > b.first.lastModified();
            return a.first.filePath() < b.first.filePath();
        });
        const qint64 pageSize = std::max<qint64>(1, intOf(data.value(QStringLiteral("pagesize")), 100));
        const qint64 pageNum = std::max<qint64>(1, intOf(data.value(QStringLiteral("pagenum")), 1));
        QJsonArray hits;
        // Pages count from 1: pagenum 2 with pagesize 3 covers the indexes 3 to 5. A page past the
        // end is empty, not an error.
        for (qint64 i = (pageNum - 1) * pageSize; i < images.size() && i < pageNum * pageSize; ++i) {
            const QFileInfo &info = images[i].first;
            hits.append(QJsonObject{{QStringLiteral("filepath"), images[i].second + u'/'},
                                    {QStringLiteral("filename"), info.fileName()},
                                    {QStringLiteral("filesize"), QString::number(info.size())},
                                    {QStringLiteral("filetime"), QString::number(secs(info.lastModified()))},
                                    {QStringLiteral("timeaxis"), QString::number(secs(info.lastModified()))}});
        }
        return done(hits);
    }
    if (method == QStringLiteral("capacity.nas.cloud.dir.user.auth.list")) {
        const auto local = localOf(directory);
        if (!local)
            return fail(kBadPath, QStringLiteral("非法路径"));
        if (!QFileInfo(*local).isDir())
            return fail(kNotFound, QStringLiteral("目录不存在"));
        QJsonArray list;
        // A folder for which no rights were set gives an empty list, not an error.
        const auto rights = m_rights.value(directory);
        for (auto it = rights.begin(); it != rights.end(); ++it)
            list.append(QJsonObject{{QStringLiteral("userName"), it.key()}, {QStringLiteral("mask"), it.value()}});
        return done(QJsonObject{{QStringLiteral("accountId"), m_ownerId},
                                {QStringLiteral("userName"), m_ownerName},
                                {QStringLiteral("author"), m_author},
                                {QStringLiteral("list"), list}});
    }
    if (method == QStringLiteral("capacity.nas.cloud.dir.user.auth.update")) {
        const auto local = localOf(directory);
        if (!local)
            return fail(kBadPath, QStringLiteral("非法路径"));
        // Tested before the folder's existence, so a locked folder that is missing on disk is
        // still answered with kRightsRefused.
        if (m_lockedRights.contains(directory))
            return fail(kRightsRefused, QStringLiteral("子账号创建的目录不能设置权限"));
        if (!QFileInfo(*local).isDir())
            return fail(kNotFound, QStringLiteral("目录不存在"));
        // Replaces a former mask of the same user. An empty mask is stored as it is here, whereas
        // setRights() would remove the entry.
        m_rights[directory][data.value(QStringLiteral("updateUser")).toString()] =
            data.value(QStringLiteral("mask")).toString();
        return done();
    }
    if (method == QStringLiteral("capacity.nas.cloud.init.open.ai")) {
        QJsonArray albums;
        for (const QString &name : kAlbumFolders) {
            const QString local = localOf(kSmartAlbum + QLatin1Char('/') + name).value_or(QString());
            // mkpath() succeeds on an existing folder, so this method can be repeated and keeps
            // the albums' content.
            QDir().mkpath(local);
            QJsonObject row = rowFor(kSmartAlbum, name, local);
            row.insert(QStringLiteral("offset"), 0);
            // Counts the files directly in the album; subfolders and what they hold are left out.
            row.insert(QStringLiteral("filecount"), QDir(local).entryList(QDir::Files).size());
            albums.append(row);
        }
        return done(albums);
    }
    return fail(kUnknownMethod, QStringLiteral("unknown method"));
}

}  // namespace testsupport
