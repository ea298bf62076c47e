/*
 * Decides what an account may read or change on the fake NAS and answers with a refusal when it
 * may not. The constructor hooks into the disk and the operator; the hooks work out who asks,
 * resolve the path, follow its links and look up the account's mask on the top-level shared
 * folder. Accounts without a master are not held to masks, and a sub-account has full rights where
 * none is set. One mutex guards masks, locked folders and the refusal log; mayRead, mayWriteIn and
 * mayChange expect it to be held.
 */
#include "tests/support/fake_shared_space_rights.h"

#include "tests/support/fake_account_service.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/nas_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace testsupport {

namespace {

// The folder that holds a resolved path ("/" for the root itself).
QString parentFolder(const QString &resolved)
{
    // For example "/a/b" gives "/a", while "/a", whose only slash is at index 0, gives "/" instead
    // of an empty string.
    const qsizetype slash = resolved.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : resolved.left(slash);
}

QString formField(const RecordedRequest &request, const QString &name)
{
    for (const MultipartPart &part : request.parts) {
        if (part.name == name)
            return QString::fromUtf8(part.content);
    }
    return {};
}

// transferGuard compares a GET path with this list exactly and lets other paths through, so a new
// read route must be added here to be judged.
const QStringList kTransferReads{
    QStringLiteral("/nasforward/file/download"), QStringLiteral("/nasforward/getRangeFile"),
    QStringLiteral("/nasforward/file/shard/download"), QStringLiteral("/nasforward/file/shard/put"),
    QStringLiteral("/nasforward/getThumbnail")};

// The masks rightsUpdate accepts. Only "none" bars reading and only "full" permits writing;
// setRight stores its mask without looking here.
const QStringList kRightsMasks{QStringLiteral("full"), QStringLiteral("read"), QStringLiteral("none")};

}  // namespace

// Each hook captures this, so it is wrapped by m_lifeline together with the answer to give once
// the lifeline is closed. With an empty spacesFolder the sub-accounts' folders live in a temporary
// directory that this object owns.
FakeSharedSpaceRights::FakeSharedSpaceRights(FakeOperator &op, FakeAccountService &accounts, FakeNasDisk &disk,
                                             const QString &spacesFolder)
    : m_ownSpaces(spacesFolder.isEmpty() ? std::make_unique<QTemporaryDir>() : nullptr)
    , m_spaces(m_ownSpaces ? m_ownSpaces->path() : QDir(spacesFolder).absolutePath())
    , m_op(op)
    , m_accounts(accounts)
    , m_disk(disk)
{
    // Each sub-account's paths outside the shared space lie in its own space; a token nobody was
    // issued is the main account's to nobody (the guards refuse it).
    m_disk.setSpaceOf(m_lifeline.guard(
        [this](const RecordedRequest &request) -> std::optional<QString> {
            const std::optional<QString> asker = askerOf(request);
            return asker ? spaceOf(*asker) : std::nullopt;
        },
        std::optional<QString>()));
    m_op.setSpaceOf(
        m_lifeline.guard([this](const QString &account) { return spaceOf(account); }, std::optional<QString>()));
    // Once this is gone the disk refuses what it would have judged, and hides what it would have
    // checked; the operator asks nobody.
    const std::optional<QByteArray> gone = FakeNasDisk::envelope(kForbidden, QStringLiteral("无权限"), QJsonValue());
    m_disk.setGuard(m_lifeline.guard([this](const QString &method, const QJsonObject &data,
                                            const RecordedRequest &request) { return guard(method, data, request); },
                                     gone));
    m_disk.setVisibility(m_lifeline.guard(
        [this](const RecordedRequest &request, const QString &nasPath, bool row) {
            // A listing row needs only a known account, other checks need the right to read, so a
            // folder with mask "none" is listed but cannot be opened.
            return row ? mayList(askerOf(request), nasPath) : allows(askerOf(request), nasPath, false);
        },
        false));
    const std::optional<FakeResponse> refused =
        FakeResponse::envelope(kForbidden.toInt(), "null", QStringLiteral("无权限"));
    m_op.setRightsGuard(m_lifeline.guard(
        [this](FakeOperator::Role role, const RecordedRequest &request) {
            return role == FakeOperator::Role::Transfer ? transferGuard(request) : tokenGuard(request);
        },
        refused));
}

FakeSharedSpaceRights::~FakeSharedSpaceRights()
{
    // The guards stay installed and refuse from now on (see the constructor).
    m_lifeline.close();
}

// None means there is no separate space: the account is unknown, its mobile is empty or it has no
// master. Must not take m_mutex, because behindLinks calls it while the rights checks hold it.
std::optional<QString> FakeSharedSpaceRights::spaceOf(const QString &mobile) const
{
    const std::optional<FakeAccount> account = m_accounts.account(mobile);
    if (!account || account->masterMobile.isEmpty() || mobile.isEmpty())
        return std::nullopt;
    // The mobile names the folder: digits only, as the account service keeps them.
    static const QRegularExpression unsafe(QStringLiteral("[^0-9A-Za-z_-]"));
    // Other characters become underscores, so "12/3" names the folder "12_3" and adds no level to
    // the path.
    const QString folder = m_spaces + QLatin1Char('/') + QString(mobile).replace(unsafe, QStringLiteral("_"));
    QDir().mkpath(folder);
    return folder;
}

std::optional<QString> FakeSharedSpaceRights::askerOf(const RecordedRequest &request) const
{
    return m_op.accountOfToken(QString::fromUtf8(request.header("x-nas-sdktoken")));
}

// A path that does not resolve or an unknown account is denied; an account without a master is
// allowed before masks or links are looked at. Takes m_mutex itself, so the caller must not hold
// it.
bool FakeSharedSpaceRights::allows(const std::optional<QString> &asker, const QString &nasPath, bool write) const
{
    const std::optional<QString> resolved = resolveNasPath(nasPath);
    const std::optional<FakeAccount> account = asker ? m_accounts.account(*asker) : std::nullopt;
    if (!resolved || !account)
        return false;
    if (account->masterMobile.isEmpty())
        return true;
    QMutexLocker lock(&m_mutex);
    return write ? mayChange(*asker, *resolved) : mayRead(*asker, *resolved);
}

bool FakeSharedSpaceRights::mayList(const std::optional<QString> &asker, const QString &nasPath) const
{
    // A sub-account sees the shared space's folders as rows (its rights say what it may open), and
    // all of its own space.
    Q_UNUSED(nasPath)
    return asker && m_accounts.account(*asker).has_value();
}

// None lets the operator answer. The read right is enough here even if the token is meant for an
// upload, because transferGuard checks the right to change the item when the upload arrives.
std::optional<FakeResponse> FakeSharedSpaceRights::tokenGuard(const RecordedRequest &request)
{
    if (request.path != QLatin1String("/nas/user/upload/userInfo"))
        return std::nullopt;
    const QString path = formField(request, QStringLiteral("pathFileName"));
    if (path.isEmpty() || allows(askerOf(request), path, false))
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    m_refusals << QStringLiteral("token ") + resolveNasPath(path).value_or(path);
    return FakeResponse::envelope(kForbidden.toInt(), "null", QStringLiteral("无权限"));
}

// An upload names its target in two form fields, so directory "/a" and fileName "b.txt" are judged
// as "/a/b.txt"; a read names it in the query. Requests that are neither pass unjudged.
std::optional<FakeResponse> FakeSharedSpaceRights::transferGuard(const RecordedRequest &request)
{
    const bool upload = request.method == QLatin1String("POST") && request.path == FakeOperator::kUploadPath;
    const bool read = request.method == QLatin1String("GET") && kTransferReads.contains(request.path);
    if (!upload && !read)
        return std::nullopt;
    const QString nasPath = upload ? formField(request, QStringLiteral("directory")) + QLatin1Char('/') +
                                         formField(request, QStringLiteral("fileName"))
                                   : request.queryValue(QStringLiteral("filenamepath"));
    // The request's own token says who asks: the account its file-operation token was handed to.
    // A token never handed out is the transfer server's to refuse.
    const std::optional<FakeOperator::FileGrant> grant =
        m_op.fileGrant(request.queryValue(QStringLiteral("uploadToken")));
    if (!grant)
        return std::nullopt;
    const std::optional<QString> resolved = resolveNasPath(nasPath);
    if (resolved && allows(grant->account, *resolved, upload))
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    m_refusals << request.method + QLatin1Char(' ') + request.path + QLatin1Char(' ') + resolved.value_or(nasPath);
    return FakeResponse::envelope(kForbidden.toInt(), "null", QStringLiteral("无权限"));
}

// Finds the folder whose mask applies: kRoot + "/a/b/c.txt" gives kRoot + "/a", the root gives
// itself and a path outside gives none. The slash in the prefix test keeps out a sibling whose
// name merely begins like the root's.
std::optional<QString> FakeSharedSpaceRights::topFolderOf(const QString &rawPath)
{
    const std::optional<QString> nasPath = resolveNasPath(rawPath);
    if (!nasPath)
        return std::nullopt;
    if (*nasPath == kRoot)
        return kRoot;
    if (!nasPath->startsWith(kRoot + QLatin1Char('/')))
        return std::nullopt;
    return kRoot + QLatin1Char('/') + nasPath->mid(kRoot.size() + 1).section(QLatin1Char('/'), 0, 0);
}

// Replaces an earlier mask without checking the new one or the folder's lock. The access checks
// look up top-level folders only, so a mask set deeper has no effect on them.
void FakeSharedSpaceRights::setRight(const QString &folder, const QString &mobile, const QString &mask)
{
    QMutexLocker lock(&m_mutex);
    m_rights[resolveNasPath(folder).value_or(folder)].insert(mobile, mask);
}

// No entry for the folder or the mobile means "full", the same default as in mayRead and
// mayWriteIn; the three must agree.
QString FakeSharedSpaceRights::right(const QString &folder, const QString &mobile) const
{
    QMutexLocker lock(&m_mutex);
    return m_rights.value(resolveNasPath(folder).value_or(folder)).value(mobile, QStringLiteral("full"));
}

void FakeSharedSpaceRights::lockFolder(const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    m_locked << resolveNasPath(folder).value_or(folder);
}

// An existing sub-account is left as it is. Files are written at most once per space, while masks
// are set on each call because they are held only in memory.
void FakeSharedSpaceRights::seedDemo(const std::function<QByteArray(const QString &name)> &content)
{
    const QString main = QString::fromLatin1(FakeAccountService::kDemoMobile);
    const QString subMobile = QString::fromLatin1(kDemoSubMobile);
    if (!m_accounts.account(subMobile)) {
        FakeAccount sub;
        sub.mobile = subMobile;
        sub.password = QString::fromLatin1(kDemoSubPassword);
        sub.masterMobile = main;
        sub.userName = QStringLiteral("小雨");
        sub.userNote = QStringLiteral("小雨");
        sub.features = {QStringLiteral("share_space")};
        m_accounts.putAccount(sub);
    }
    struct Seed
    {
        QString folder;
        QString mask;
        QStringList files;
    };
    const QList<Seed> seeds{
        {QStringLiteral("家庭照片"),
         QStringLiteral("read"),
         {QStringLiteral("春节合影.jpg"), QStringLiteral("生日聚会.mp4"), QStringLiteral("旅行/海边.jpg")}},
        {QStringLiteral("孩子作业"),
         QStringLiteral("full"),
         {QStringLiteral("数学练习.pdf"), QStringLiteral("作文草稿.txt")}},
        {QStringLiteral("工作资料"), QStringLiteral("none"), {QStringLiteral("年度预算.txt")}},
        {QStringLiteral("小雨的音乐"), QStringLiteral("full"), {QStringLiteral("晨曲.mp3")}},
    };
    const auto write = [&content](const QString &path) {
        const QString name = QFileInfo(path).fileName();
        // Without a content function the size follows the name: 6 UTF-16 units give 4096 + 6 *
        // 1000 = 10096 bytes.
        const QByteArray bytes = content ? content(name) : QByteArray(4096 + int(name.size()) * 1000, 'x');
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A kind that could not be made here is left out rather than seeded as something else.
        if (!bytes.isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(bytes);
    };
    // The files go in once, into an empty space: later starts keep what the family made of them
    // (renamed, moved or deleted). The rights are the NAS's own and hold at every start.
    const std::optional<QString> shared = m_disk.localPath(kRoot);
    if (shared && seedOnce(QStringLiteral("homeshare"), *shared)) {
        for (const Seed &seed : seeds) {
            QDir().mkpath(*shared + QLatin1Char('/') + seed.folder);
            for (const QString &name : seed.files)
                write(*shared + QLatin1Char('/') + seed.folder + QLatin1Char('/') + name);
        }
        // The sub-account can read this file but not change it: its own path has no mask, which
        // means "full", while mayChange asks about its parent, the root.
        QFile note(*shared + QStringLiteral("/家庭公约.txt"));
        if (note.open(QIODevice::WriteOnly))
            note.write("按时作息，周末一起整理照片。\n");
    }
    for (const Seed &seed : seeds) setRight(kRoot + QLatin1Char('/') + seed.folder, subMobile, seed.mask);
    lockFolder(kRoot + QStringLiteral("/小雨的音乐"));
    // The sub-account's own space: a few files of its own beside the way into the shared space.
    const std::optional<QString> own = spaceOf(subMobile);
    if (own && seedOnce(subMobile, *own)) {
        for (const QString &nasPath : {QStringLiteral("/学习资料/英语单词.txt"), QStringLiteral("/学习资料/课程表.pdf"),
                                       QStringLiteral("/小雨的照片/郊游.jpg")}) {
            if (const std::optional<QString> path = localNasPath(*own, nasPath))
                write(*path);
        }
    }
}

// Returns true when the folder should be filled now. The mark is written whether or not the folder
// was empty, so one that held files at the first call is not seeded later, even after it has been
// emptied.
bool FakeSharedSpaceRights::seedOnce(const QString &space, const QString &folder) const
{
    // The marks lie beside the sub-accounts' spaces, out of every listing.
    QFile mark(m_spaces + QStringLiteral("/.seeded-") + space);
    if (mark.exists())
        return false;
    const bool empty = QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QDir().mkpath(m_spaces);
    mark.open(QIODevice::WriteOnly);
    return empty;
}

QStringList FakeSharedSpaceRights::refusals() const
{
    QMutexLocker lock(&m_mutex);
    return m_refusals;
}

// Gives the path whose mask applies, or none to deny access. A link in a "full" folder that leads
// into a "none" folder is judged by the latter, and one that leaves the shared space is denied.
// Other paths come back unchanged if they map into the asker's own folder.
std::optional<QString> FakeSharedSpaceRights::behindLinks(const QString &asker, const QString &resolved) const
{
    if (!inSharedSpace(resolved)) {
        // Its own space's links lead nowhere outside it, as the disk keeps them.
        const std::optional<QString> own = spaceOf(asker);
        return own && localNasPath(*own, resolved) ? std::optional<QString>(resolved) : std::nullopt;
    }
    const std::optional<QString> linked = linkedNasPath(m_disk.rootFolder(), resolved);
    if (!linked || !inSharedSpace(*linked))
        return std::nullopt;
    return linked;
}

// The caller holds m_mutex, since m_rights is read here. Links are followed before the top folder
// is picked, so the mask is the target's.
bool FakeSharedSpaceRights::mayRead(const QString &asker, const QString &nasPath) const
{
    const std::optional<QString> path = behindLinks(asker, nasPath);
    if (!path)
        return false;
    // Outside the shared space a path names the sub-account's own space, which is its own to read.
    const std::optional<QString> top = topFolderOf(*path);
    if (!top)
        return true;
    if (*top == kRoot)
        return true;
    return m_rights.value(*top).value(asker, QStringLiteral("full")) != QStringLiteral("none");
}

// Asks about the folder that gains or loses an entry, not about the entry; a "read" mask passes
// mayRead and fails here. The caller holds m_mutex.
bool FakeSharedSpaceRights::mayWriteIn(const QString &asker, const QString &folder) const
{
    const std::optional<QString> path = behindLinks(asker, folder);
    if (!path)
        return false;
    // Its own space is its own to change; the shared space's root is nobody's but the main account's.
    const std::optional<QString> top = topFolderOf(*path);
    if (!top)
        return true;
    if (*top == kRoot)
        return false;
    return m_rights.value(*top).value(asker, QStringLiteral("full")) == QStringLiteral("full");
}

// Changing an item is judged as writing in its parent: kRoot + "/a/b.txt" needs "full" on kRoot +
// "/a", while kRoot + "/a" itself is refused because its parent is the root.
bool FakeSharedSpaceRights::mayChange(const QString &asker, const QString &item) const
{
    // A link is changed where it leads: writing through it writes its target.
    const std::optional<QString> path = behindLinks(asker, item);
    // The root is excluded explicitly because its parent lies outside the shared space, which
    // mayWriteIn treats as the asker's own.
    return path && *path != kRoot && mayWriteIn(asker, parentFolder(*path));
}

// None lets the disk go on; an envelope is the answer instead. An asker without a known account is
// refused first. The rights methods are handled here for main and sub-accounts alike, and for the
// rest only sub-accounts are judged.
std::optional<QByteArray> FakeSharedSpaceRights::guard(const QString &method, const QJsonObject &data,
                                                       const RecordedRequest &request)
{
    const std::optional<QString> token = askerOf(request);
    const QString asker = token.value_or(QString());
    const std::optional<FakeAccount> account = token ? m_accounts.account(asker) : std::nullopt;
    // Takes m_mutex, so it must be called with the lock released.
    const auto refuse = [this, &method](const QString &path) {
        QMutexLocker lock(&m_mutex);
        m_refusals << method + QLatin1Char(' ') + path;
        return FakeNasDisk::envelope(kForbidden, QStringLiteral("无权限"), QJsonValue());
    };
    // Every path is resolved against the NAS root first; rights are then those of the folder it
    // resolves to. One that does not resolve is the disk's to refuse (it touches nothing).
    const QString rawDirectory = data.value(QStringLiteral("directory")).toString();
    const std::optional<QString> directory = resolveNasPath(rawDirectory);
    if (!account)
        return refuse(directory.value_or(rawDirectory));
    const bool sub = !account->masterMobile.isEmpty();
    if (method == QStringLiteral("capacity.nas.cloud.dir.user.auth.list"))
        return directory ? rightsList(asker, sub, *directory) : std::nullopt;
    if (method == QStringLiteral("capacity.nas.cloud.dir.user.auth.update"))
        return rightsUpdate(asker, sub, data);
    if (!sub || !directory)
        return std::nullopt;

    const auto within = [&directory](const QString &name) {
        return resolveNasPath(*directory + QLatin1Char('/') + name);
    };
    // Entries stay optional so that a name that does not resolve is refused in the loops below
    // instead of being dropped. Writes need "full" on the folder itself, changes need it on the
    // parent.
    QList<std::optional<QString>> reads;
    QList<std::optional<QString>> writes;   // folders written in
    QList<std::optional<QString>> changes;  // items made, changed or removed
    // A method that no branch names leaves the lists empty and goes on to the disk, so a new
    // method that touches paths needs a branch here.
    if (method == QStringLiteral("capacity.nas.cloud.file.list") ||
        method == QStringLiteral("capacity.nas.cloud.file.dir.exist") ||
        method == QStringLiteral("capacity.nas.cloud.dir.stat") ||
        method == QStringLiteral("capacity.nas.cloud.volume.find")) {
        reads << directory;
    } else if (method == QStringLiteral("capacity.nas.cloud.file.exist") ||
               method == QStringLiteral("capacity.nas.cloud.file.mda")) {
        reads << within(data.value(QStringLiteral("filename")).toString());
    } else if (method == QStringLiteral("capacity.nas.cloud.volume.find.homeshare")) {
        // This variant names folders inside the shared space, as the disk reads them.
        reads << resolveNasPath(kRoot + *directory);
    } else if (method == QStringLiteral("capacity.nas.cloud.file.dir.create") ||
               method == QStringLiteral("capacity.nas.cloud.file.dir.delete")) {
        // The shared space itself is made, moved and deleted by the main account alone.
        changes << directory;
    } else if (method == QStringLiteral("capacity.nas.cloud.file.dir.rename")) {
        // Both ends are judged: a move from a "full" folder into a "read" one is refused.
        changes << directory << resolveNasPath(data.value(QStringLiteral("newDirectory")).toString());
    } else if (method == QStringLiteral("capacity.nas.cloud.file.delete") ||
               method == QStringLiteral("capacity.nas.cloud.file.rename")) {
        for (const char *name : {"filename", "newFilename"}) {
            // Without this test an absent newFilename would be judged as an empty name.
            if (data.contains(QLatin1String(name)))
                changes << within(data.value(QLatin1String(name)).toString());
        }
    } else if (method == QStringLiteral("capacity.nas.cloud.init.open.ai")) {
        writes << QStringLiteral("/");
    }

    // One lock spans the three loops, so all paths are judged against the same masks. The first
    // failure ends the check, so a request logs at most one refusal here.
    QMutexLocker lock(&m_mutex);
    for (const std::optional<QString> &path : reads) {
        if (!path || !mayRead(asker, *path)) {
            lock.unlock();
            return refuse(path.value_or(*directory));
        }
    }
    for (const std::optional<QString> &path : writes) {
        if (!path || !mayWriteIn(asker, *path)) {
            lock.unlock();
            return refuse(path.value_or(*directory));
        }
    }
    for (const std::optional<QString> &path : changes) {
        if (!path || !mayChange(asker, *path)) {
            lock.unlock();
            return refuse(path.value_or(*directory));
        }
    }
    return std::nullopt;
}

// Asking about kRoot + "/a/b" shows the masks of kRoot + "/a"; the root and paths outside it are
// answered as bad paths. An account without an entry does not appear, though its effective right
// is "full".
std::optional<QByteArray> FakeSharedSpaceRights::rightsList(const QString &asker, bool sub, const QString &directory)
{
    const std::optional<QString> top = topFolderOf(directory);
    const std::optional<QString> local = m_disk.localPath(directory);
    if (!top || *top == kRoot || !local)
        return FakeNasDisk::envelope(FakeNasDisk::kBadPath, QStringLiteral("非法路径"), QJsonValue());
    if (!QFileInfo::exists(*local))
        return FakeNasDisk::envelope(FakeNasDisk::kNotFound, QStringLiteral("文件不存在"), QJsonValue());
    QMutexLocker lock(&m_mutex);
    QJsonArray list;
    const QHash<QString, QString> rights = m_rights.value(*top);
    QStringList users = rights.keys();
    // QHash has no fixed order; sorting keeps the answer the same from call to call.
    users.sort();
    for (const QString &user : users) {
        if (sub && user != asker)
            continue;
        list.append(QJsonObject{{QStringLiteral("userName"), user}, {QStringLiteral("mask"), rights.value(user)}});
    }
    return FakeNasDisk::envelope(FakeNasDisk::kOk, QStringLiteral("success"),
                                 QJsonObject{{QStringLiteral("accountId"), QStringLiteral("10001")},
                                             {QStringLiteral("userName"), asker},
                                             {QStringLiteral("author"), QStringLiteral("owner")},
                                             {QStringLiteral("list"), list}});
}

// The order of the checks decides which code is sent when several things are wrong: a sub-account
// asking, a bad folder or mask, an account that is not the asker's, a missing folder, then a
// locked one.
std::optional<QByteArray> FakeSharedSpaceRights::rightsUpdate(const QString &asker, bool sub, const QJsonObject &data)
{
    const QString raw = data.value(QStringLiteral("directory")).toString();
    const QString directory = resolveNasPath(raw).value_or(raw);
    const QString user = data.value(QStringLiteral("updateUser")).toString();
    const QString mask = data.value(QStringLiteral("mask")).toString();
    const std::optional<FakeAccount> target = m_accounts.account(user);
    const auto refuse = [this, directory](const QString &code, const QString &message) {
        QMutexLocker lock(&m_mutex);
        m_refusals << QStringLiteral("capacity.nas.cloud.dir.user.auth.update ") + directory;
        return FakeNasDisk::envelope(code, message, QJsonValue());
    };
    if (sub)
        return refuse(kForbidden, QStringLiteral("无权限"));
    const std::optional<QString> local = m_disk.localPath(directory);
    // Only a top-level folder passes: for kRoot + "/a/b" topFolderOf gives kRoot + "/a", and for a
    // path outside it gives none, so both differ from directory. The root equals itself and needs
    // its own test.
    if (topFolderOf(directory) != directory || directory == kRoot || !local || !kRightsMasks.contains(mask))
        return refuse(FakeNasDisk::kBadPath, QStringLiteral("非法参数"));
    if (!target || target->masterMobile != asker)
        return refuse(kForbidden, QStringLiteral("不是该账号的子账号"));
    if (!QFileInfo(*local).isDir())
        return refuse(FakeNasDisk::kNotFound, QStringLiteral("目录不存在"));
    QMutexLocker lock(&m_mutex);
    // Logged in place because refuse would take the mutex already held here. Checking and storing
    // under one lock keeps lockFolder from coming in between.
    if (m_locked.contains(directory)) {
        m_refusals << QStringLiteral("capacity.nas.cloud.dir.user.auth.update ") + directory;
        return FakeNasDisk::envelope(kLocked, QStringLiteral("子账号创建的目录不能设置权限"), QJsonValue());
    }
    m_rights[directory].insert(user, mask);
    return FakeNasDisk::envelope(FakeNasDisk::kOk, QStringLiteral("success"), QJsonValue());
}

}  // namespace testsupport
