#include "tests/support/fake_shared_space_rights.h"

#include "tests/support/fake_account_service.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"

#include <kit/path_join.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace testsupport {

namespace {

// A NAS path as the NAS reads it: "//" and "/./" collapse and ".." steps back, so no spelling of a
// folder escapes its rights.
QString normalised(const QString &nasPath)
{
    return nasPath.isEmpty() ? nasPath : QDir::cleanPath(nasPath);
}

QString rightsParentOf(const QString &nasPath)
{
    const QString path = normalised(nasPath);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString rightsJoin(const QString &folder, const QString &name)
{
    return normalised(kit::joinPath(folder, name));
}

QString formField(const RecordedRequest &request, const QString &name)
{
    for (const MultipartPart &part : request.parts) {
        if (part.name == name)
            return QString::fromUtf8(part.content);
    }
    return {};
}

const QStringList kTransferReads{
    QStringLiteral("/nasforward/file/download"), QStringLiteral("/nasforward/getRangeFile"),
    QStringLiteral("/nasforward/file/shard/download"), QStringLiteral("/nasforward/file/shard/put"),
    QStringLiteral("/nasforward/getThumbnail")};

const QStringList kRightsMasks{QStringLiteral("full"), QStringLiteral("read"), QStringLiteral("none")};

}  // namespace

FakeSharedSpaceRights::FakeSharedSpaceRights(FakeOperator &op, FakeAccountService &accounts, FakeNasDisk &disk)
    : m_op(op), m_accounts(accounts), m_disk(disk)
{
    // Once this is gone the disk refuses what it would have judged, and hides what it would have
    // checked; the operator asks nobody.
    const std::optional<QByteArray> gone = FakeNasDisk::envelope(kForbidden, QStringLiteral("无权限"), QJsonValue());
    m_disk.setGuard(m_lifeline.guard(
        [this](const QString &method, const QJsonObject &data, const RecordedRequest &request) {
            return guard(method, data, request);
        },
        gone));
    m_disk.setVisibility(m_lifeline.guard(
        [this](const RecordedRequest &request, const QString &nasPath) {
            return allows(askerOf(request), nasPath, false);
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

std::optional<QString> FakeSharedSpaceRights::askerOf(const RecordedRequest &request) const
{
    return m_op.accountOfToken(QString::fromUtf8(request.header("x-nas-sdktoken")));
}

bool FakeSharedSpaceRights::allows(const std::optional<QString> &asker, const QString &nasPath, bool write) const
{
    const std::optional<FakeAccount> account = asker ? m_accounts.account(*asker) : std::nullopt;
    if (account && account->masterMobile.isEmpty())
        return true;
    QMutexLocker lock(&m_mutex);
    if (!account)
        return !topFolderOf(nasPath);
    return write ? mayWriteIn(*asker, nasPath) : mayRead(*asker, nasPath);
}

std::optional<FakeResponse> FakeSharedSpaceRights::tokenGuard(const RecordedRequest &request)
{
    if (request.path != QLatin1String("/nas/user/upload/userInfo"))
        return std::nullopt;
    const QString path = formField(request, QStringLiteral("pathFileName"));
    if (path.isEmpty() || allows(askerOf(request), path, false))
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    m_refusals << QStringLiteral("token ") + normalised(path);
    return FakeResponse::envelope(kForbidden.toInt(), "null", QStringLiteral("无权限"));
}

std::optional<FakeResponse> FakeSharedSpaceRights::transferGuard(const RecordedRequest &request)
{
    const bool upload =
        request.method == QLatin1String("POST") && request.path == QLatin1String("/nasforward/file/upload");
    const bool read = request.method == QLatin1String("GET") && kTransferReads.contains(request.path);
    if (!upload && !read)
        return std::nullopt;
    const QString nasPath = upload ? formField(request, QStringLiteral("directory")) + QLatin1Char('/') +
                                         formField(request, QStringLiteral("fileName"))
                                   : request.queryValue(QStringLiteral("filenamepath"));
    // A request with an access token is asked by its account; a download, which carries none, by
    // the accounts its file-operation token was handed to.
    QList<std::optional<QString>> askers;
    if (const std::optional<QString> asker = askerOf(request))
        askers << asker;
    else
        for (const QString &holder : m_op.fileTokenHolders(request.queryValue(QStringLiteral("uploadToken"))))
            askers << holder;
    if (askers.isEmpty())
        askers << std::nullopt;
    const QString checked = upload ? rightsParentOf(nasPath) : nasPath;
    for (const std::optional<QString> &asker : askers) {
        if (allows(asker, checked, upload))
            return std::nullopt;
    }
    QMutexLocker lock(&m_mutex);
    m_refusals << request.method + QLatin1Char(' ') + request.path + QLatin1Char(' ') + normalised(nasPath);
    return FakeResponse::envelope(kForbidden.toInt(), "null", QStringLiteral("无权限"));
}

std::optional<QString> FakeSharedSpaceRights::topFolderOf(const QString &rawPath)
{
    const QString nasPath = normalised(rawPath);
    if (nasPath == kRoot || nasPath == kRoot + QLatin1Char('/'))
        return kRoot;
    if (!nasPath.startsWith(kRoot + QLatin1Char('/')))
        return std::nullopt;
    const QString rest = nasPath.mid(kRoot.size() + 1);
    const QString first = rest.section(QLatin1Char('/'), 0, 0);
    if (first.isEmpty() || first == QStringLiteral(".") || first == QStringLiteral(".."))
        return kRoot;
    return kRoot + QLatin1Char('/') + first;
}

void FakeSharedSpaceRights::setRight(const QString &folder, const QString &mobile, const QString &mask)
{
    QMutexLocker lock(&m_mutex);
    m_rights[folder].insert(mobile, mask);
}

QString FakeSharedSpaceRights::right(const QString &folder, const QString &mobile) const
{
    QMutexLocker lock(&m_mutex);
    return m_rights.value(folder).value(mobile, QStringLiteral("full"));
}

void FakeSharedSpaceRights::lockFolder(const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    m_locked << folder;
}

void FakeSharedSpaceRights::seedDemo()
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
         {QStringLiteral("数学练习.pdf"), QStringLiteral("作文草稿.docx")}},
        {QStringLiteral("工作资料"), QStringLiteral("none"), {QStringLiteral("年度预算.xlsx")}},
        {QStringLiteral("小雨的音乐"), QStringLiteral("full"), {QStringLiteral("晨曲.mp3")}},
    };
    for (const Seed &seed : seeds) {
        const QString folder = kRoot + QLatin1Char('/') + seed.folder;
        const std::optional<QString> local = m_disk.localPath(folder);
        if (!local)
            continue;
        QDir().mkpath(*local);
        for (const QString &name : seed.files) {
            const QString path = *local + QLatin1Char('/') + name;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.exists() && file.open(QIODevice::WriteOnly))
                file.write(QByteArray(4096 + int(name.size()) * 1000, 'x'));
        }
        setRight(folder, subMobile, seed.mask);
    }
    if (const std::optional<QString> local = m_disk.localPath(kRoot)) {
        QFile note(*local + QStringLiteral("/家庭公约.txt"));
        if (!note.exists() && note.open(QIODevice::WriteOnly))
            note.write("按时作息，周末一起整理照片。\n");
    }
    lockFolder(kRoot + QStringLiteral("/小雨的音乐"));
}

QStringList FakeSharedSpaceRights::refusals() const
{
    QMutexLocker lock(&m_mutex);
    return m_refusals;
}

bool FakeSharedSpaceRights::mayRead(const QString &asker, const QString &nasPath) const
{
    const std::optional<QString> top = topFolderOf(nasPath);
    if (!top || *top == kRoot)
        return true;
    return m_rights.value(*top).value(asker, QStringLiteral("full")) != QStringLiteral("none");
}

bool FakeSharedSpaceRights::mayWriteIn(const QString &asker, const QString &folder) const
{
    const std::optional<QString> top = topFolderOf(folder);
    if (!top)
        return true;
    if (*top == kRoot)
        return false;
    return m_rights.value(*top).value(asker, QStringLiteral("full")) == QStringLiteral("full");
}

std::optional<QByteArray> FakeSharedSpaceRights::guard(const QString &method, const QJsonObject &data,
                                                       const RecordedRequest &request)
{
    const std::optional<QString> token = askerOf(request);
    const QString asker = token.value_or(QString());
    const std::optional<FakeAccount> account = token ? m_accounts.account(asker) : std::nullopt;
    // Someone the account service does not know gets no more than a sub-account with no rights.
    const bool sub = !account || !account->masterMobile.isEmpty();
    const QString directory = normalised(data.value(QStringLiteral("directory")).toString());
    if (method == QStringLiteral("capacity.nas.cloud.dir.user.auth.list"))
        return rightsList(asker, sub, directory);
    if (method == QStringLiteral("capacity.nas.cloud.dir.user.auth.update"))
        return rightsUpdate(asker, sub, data);
    if (!sub)
        return std::nullopt;

    const QString filename = data.value(QStringLiteral("filename")).toString();
    QStringList reads;
    QStringList writes;
    if (method == QStringLiteral("capacity.nas.cloud.file.list") ||
        method == QStringLiteral("capacity.nas.cloud.file.dir.exist") ||
        method == QStringLiteral("capacity.nas.cloud.dir.stat"))
        reads << directory;
    else if (method == QStringLiteral("capacity.nas.cloud.file.exist") ||
             method == QStringLiteral("capacity.nas.cloud.file.mda"))
        reads << rightsJoin(directory, filename);
    else if (method == QStringLiteral("capacity.nas.cloud.volume.find"))
        reads << directory;
    else if (method == QStringLiteral("capacity.nas.cloud.volume.find.homeshare"))
        reads << normalised(kRoot + directory);
    else if (method == QStringLiteral("capacity.nas.cloud.file.dir.create") ||
             method == QStringLiteral("capacity.nas.cloud.file.dir.delete"))
        writes << rightsParentOf(directory);
    else if (method == QStringLiteral("capacity.nas.cloud.file.dir.rename"))
        writes << rightsParentOf(directory) << rightsParentOf(data.value(QStringLiteral("newDirectory")).toString());
    else if (method == QStringLiteral("capacity.nas.cloud.file.delete") ||
             method == QStringLiteral("capacity.nas.cloud.file.rename"))
        writes << directory;

    QMutexLocker lock(&m_mutex);
    bool allowed = true;
    for (const QString &path : reads) allowed = allowed && (account ? mayRead(asker, path) : !topFolderOf(path));
    for (const QString &path : writes) allowed = allowed && (account ? mayWriteIn(asker, path) : !topFolderOf(path));
    if (allowed)
        return std::nullopt;
    m_refusals << method + QLatin1Char(' ') + (writes.isEmpty() ? reads.value(0) : writes.value(0));
    return FakeNasDisk::envelope(kForbidden, QStringLiteral("无权限"), QJsonValue());
}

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

std::optional<QByteArray> FakeSharedSpaceRights::rightsUpdate(const QString &asker, bool sub, const QJsonObject &data)
{
    const QString directory = data.value(QStringLiteral("directory")).toString();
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
    if (topFolderOf(directory) != directory || directory == kRoot || !local || !kRightsMasks.contains(mask))
        return refuse(FakeNasDisk::kBadPath, QStringLiteral("非法参数"));
    if (!target || target->masterMobile != asker)
        return refuse(kForbidden, QStringLiteral("不是该账号的子账号"));
    if (!QFileInfo(*local).isDir())
        return refuse(FakeNasDisk::kNotFound, QStringLiteral("目录不存在"));
    QMutexLocker lock(&m_mutex);
    if (m_locked.contains(directory)) {
        m_refusals << QStringLiteral("capacity.nas.cloud.dir.user.auth.update ") + directory;
        return FakeNasDisk::envelope(kLocked, QStringLiteral("子账号创建的目录不能设置权限"), QJsonValue());
    }
    m_rights[directory].insert(user, mask);
    return FakeNasDisk::envelope(FakeNasDisk::kOk, QStringLiteral("success"), QJsonValue());
}

}  // namespace testsupport
