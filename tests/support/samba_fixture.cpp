#include "tests/support/samba_fixture.h"
#include "tests/support/listening_sockets.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QUuid>

#include <csignal>

#include <unistd.h>

namespace testsupport {

namespace {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Whether the process itself listens on the loopback port. A port found free can be taken by
// another suite's server before smbd binds it; a probe that connects would then greet that server.
bool listensOn(qint64 pid, quint16 port)
{
    QSet<QByteArray> inodes;
    for (const ListeningSocket &socket : listeningSockets(port)) inodes.insert(socket.inode);
    if (inodes.isEmpty())
        return false;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char link[64] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), link, sizeof link - 1);
        const QByteArray text(link, n > 0 ? int(n) : 0);
        if (text.startsWith("socket:[") && inodes.contains(text.mid(8).chopped(1)))
            return true;
    }
    return false;
}

// Samba's server tools live in sbin, which a user who is not root usually has off the path.
QString samba(const QString &tool)
{
    QString found = QStandardPaths::findExecutable(tool);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin")});
    return found.isEmpty() ? tool : found;
}

bool runTool(const QProcessEnvironment &env, const QString &program, const QStringList &args, const QByteArray &input,
             QString *output)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        *output = program + QStringLiteral(": ") + p.errorString();
        return false;
    }
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

SambaFixture::SambaFixture(QString shareDir)
    : m_shareDir(std::move(shareDir)), m_password(QUuid::createUuid().toString(QUuid::Id128).left(16))
{
    if (m_shareDir.isEmpty())
        m_shareDir = m_dir.filePath(QStringLiteral("share"));
}

SambaFixture::~SambaFixture()
{
    stop();
}

QString SambaFixture::host() const
{
    return QStringLiteral("127.0.0.1:%1/share").arg(m_port);
}

QString SambaFixture::sharePath(const QString &relative) const
{
    QString rel = relative;
    while (rel.startsWith(QLatin1Char('/'))) rel.remove(0, 1);
    return QDir(m_shareDir).filePath(rel);
}

bool SambaFixture::putFile(const QString &relative, const QByteArray &content) const
{
    const QString path = sharePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QByteArray SambaFixture::readFile(const QString &relative) const
{
    QFile f(sharePath(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool SambaFixture::isRunning() const
{
    return m_smbd && m_smbd->state() != QProcess::NotRunning;
}

bool SambaFixture::prepare()
{
    if (m_prepared)
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QDir root(m_dir.path());
    for (const char *sub : {"private", "lock", "state", "cache", "pid", "ncalrpc", "log"})
        root.mkpath(QString::fromLatin1(sub));
    QDir().mkpath(m_shareDir);

    // smbd and smbpasswd see their own user table: root, and the share's user as the one who runs
    // the test (a made-up id when that is root), so no user is added to the machine.
    const uid_t uid = ::getuid() == 0 ? 10000 : ::getuid();
    const gid_t gid = ::getuid() == 0 ? 10000 : ::getgid();
    const QString passwd = m_dir.filePath(QStringLiteral("passwd"));
    const QString group = m_dir.filePath(QStringLiteral("group"));
    QFile pw(passwd);
    QFile gr(group);
    if (!pw.open(QIODevice::WriteOnly | QIODevice::Truncate) || !gr.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("cannot write the user table in ") + m_dir.path();
        return false;
    }
    // smbd also looks up its guest account ("nobody") at start.
    pw.write(QStringLiteral("root:x:0:0:root:/:/bin/false\n%1:x:%2:%3:%1:%4:/bin/false\n"
                            "nobody:x:65534:65534:nobody:/nonexistent:/bin/false\n")
                 .arg(m_user)
                 .arg(uid)
                 .arg(gid)
                 .arg(m_dir.path())
                 .toUtf8());
    gr.write(QStringLiteral("root:x:0:\n%1:x:%2:\nnogroup:x:65534:\n").arg(m_user).arg(gid).toUtf8());
    // Samba's own test wrappers: smbd believes it is root and switches users in its own books, while
    // the kernel sees only the one who runs the test, who owns every folder here.
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("libuid_wrapper.so libnss_wrapper.so"));
    m_env.insert(QStringLiteral("UID_WRAPPER"), QStringLiteral("1"));
    m_env.insert(QStringLiteral("UID_WRAPPER_ROOT"), QStringLiteral("1"));
    m_env.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), passwd);
    m_env.insert(QStringLiteral("NSS_WRAPPER_GROUP"), group);
    m_prepared = true;
    return true;
}

bool SambaFixture::start()
{
    if (!prepare())
        return false;
    const QString conf = m_dir.filePath(QStringLiteral("smb.conf"));
    const QString d = m_dir.path();
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write ") + conf;
            return false;
        }
        const QString text = QStringLiteral(
                                 "[global]\n"
                                 "   workgroup = TEST\n"
                                 "   server role = standalone server\n"
                                 "   smb ports = %1\n"
                                 "   interfaces = lo\n"
                                 "   bind interfaces only = yes\n"
                                 "   disable netbios = yes\n"
                                 "   private dir = %2/private\n"
                                 "   lock directory = %2/lock\n"
                                 "   state directory = %2/state\n"
                                 "   cache directory = %2/cache\n"
                                 "   pid directory = %2/pid\n"
                                 "   ncalrpc dir = %2/ncalrpc\n"
                                 "   log file = %2/log/log.%m\n"
                                 "   passdb backend = tdbsam:%2/private/passdb.tdb\n"
                                 "   load printers = no\n"
                                 "   printing = bsd\n"
                                 "   printcap name = /dev/null\n"
                                 "   disable spoolss = yes\n"
                                 "   map to guest = never\n"
                                 "[share]\n"
                                 "   path = %3\n"
                                 "   read only = no\n"
                                 "   valid users = %4\n"
                                 "   admin users = %4\n"
                                 "   create mask = 0644\n")
                                 .arg(m_port)
                                 .arg(d, m_shareDir, m_user);
        f.write(text.toUtf8());
        f.close();

        if (attempt == 0) {
            QString out;
            const QByteArray pw = (m_password + QLatin1Char('\n')).toUtf8();
            if (!runTool(m_env, samba(QStringLiteral("smbpasswd")),
                         {QStringLiteral("-c"), conf, QStringLiteral("-a"), QStringLiteral("-s"), m_user}, pw + pw,
                         &out)) {
                m_error = QStringLiteral("smbpasswd failed: ") + out;
                return false;
            }
        }
        if (launch())
            return true;
    }
    return false;
}

bool SambaFixture::launch()
{
    m_smbd = std::make_unique<QProcess>();
    m_smbd->setProcessEnvironment(m_env);
    // smbd must lead its own process group: on SIGTERM it signals that group.
    m_smbd->setStandardOutputFile(m_dir.filePath(QStringLiteral("log/smbd.out")), QIODevice::Append);
    m_smbd->setStandardErrorFile(m_dir.filePath(QStringLiteral("log/smbd.out")), QIODevice::Append);
    m_smbd->start(samba(QStringLiteral("smbd")),
                  {QStringLiteral("-F"), QStringLiteral("-s"), m_dir.filePath(QStringLiteral("smb.conf")),
                   QStringLiteral("--debug-stdout"), QStringLiteral("-d"), QStringLiteral("1")});
    if (!m_smbd->waitForStarted(10000)) {
        m_error = QStringLiteral("smbd did not start: ") + m_smbd->errorString();
        m_smbd.reset();
        return false;
    }
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (m_smbd->state() == QProcess::NotRunning || m_smbd->waitForFinished(0)) {
            m_error = QStringLiteral("smbd exited early on port %1; see %2")
                          .arg(m_port)
                          .arg(m_dir.filePath(QStringLiteral("log/smbd.out")));
            m_smbd.reset();
            return false;
        }
        if (listensOn(m_smbd->processId(), m_port))
            return true;
        QThread::msleep(20);  // fixed-wait: pause between probes of the port
    }
    m_error = QStringLiteral("smbd does not accept on port %1").arg(m_port);
    stop();
    return false;
}

void SambaFixture::stop()
{
    if (!m_smbd)
        return;
    if (m_smbd->state() != QProcess::NotRunning) {
        // A frozen smbd would not see the signal to end.
        resume();
        m_smbd->terminate();
        if (!m_smbd->waitForFinished(15000)) {
            m_smbd->kill();
            m_smbd->waitForFinished(5000);
        }
    }
    m_smbd.reset();
}

// smbd leads its own process group (it signals that group on SIGTERM), and the processes serving
// connections are its children in it.
bool SambaFixture::pause()
{
    if (!isRunning())
        return false;
    const pid_t pid = pid_t(m_smbd->processId());
    return ::getpgid(pid) == pid && ::kill(-pid, SIGSTOP) == 0;
}

bool SambaFixture::resume()
{
    if (!isRunning())
        return false;
    const pid_t pid = pid_t(m_smbd->processId());
    return ::getpgid(pid) == pid && ::kill(-pid, SIGCONT) == 0;
}

int SambaFixture::connectionsFromHere() const
{
    // The kernel's table of TCP sockets gives each established one to smbd's port by inode, and
    // this process's descriptors name the sockets it holds.
    QSet<QByteArray> toSmbd;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
            if (fields.size() < 10 || fields.at(3) != "01")
                continue;
            bool ok = false;
            const QByteArray remote = fields.at(2);
            if (remote.mid(remote.lastIndexOf(':') + 1).toUInt(&ok, 16) == m_port && ok)
                toSmbd.insert(fields.at(9));
        }
    }
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        const QByteArray link(target, n > 0 ? n : 0);
        if (link.startsWith("socket:[") && link.endsWith(']') && toSmbd.contains(link.mid(8, link.size() - 9)))
            ++count;
    }
    return count;
}

bool SambaFixture::restart()
{
    stop();
    if (!prepare())
        return false;
    // The old listening socket may linger for a moment; keep trying the same port.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (launch())
            return true;
        QThread::msleep(100);  // fixed-wait: pause between starts while the old socket lingers
    }
    return false;
}

}  // namespace testsupport
