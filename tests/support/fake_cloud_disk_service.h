#pragma once

#include "tests/support/fake_operator.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace testsupport {

// One folder of the fake cloud disk; root folders have the parent id "0".
struct FakeCloudFolder
{
    QString id;
    QString parentId = QStringLiteral("0");
    QString name;
    QString lastOpTime = QStringLiteral("2024-05-01 10:00:00");
};

// One copy record as the record query answers it.
struct FakeCloneRecord
{
    qint64 id = 0;
    QString fileName;
    QString localPath;   // NAS folder, ending in "/"
    QString remotePath;  // cloud-disk path of the copy
    qint64 fileSize = 0;
    int status = 1;  // 1 waiting, 2 copying, 3 copied, 4 failed
    qint64 createTime = 1714528800;
    QString account;    // whose copy it is; empty: the operator's current account when added
    qint64 doneAt = 0;  // ms since the epoch when the copy is done; 0: its status stays as set
};

/**
 * The operator's cloud-disk copy service on a FakeOperator, a strict peer: the host's token code
 * ("/nas/nubrel/smartHome/authTokenCode", replacing the account service's lenient route), the
 * folder listing "/nas/nubrel/listFolder" and the record query "/nas/user/fileTransfer/list" on
 * the control server, and the copy job "/nasforward/file/transfer" on the transfer server.
 * Who asks is the account the request's own access token was issued to (1010 for a token never
 * issued); every request needs exactly the members and types of its body (400 otherwise); listings
 * and jobs need a token code accepted for the request's sign-in (1403 otherwise); every file of a
 * job needs the operation token of its own NAS path handed to the same account (1010 otherwise).
 * Each account has copies of its own: the record query answers the asker's alone. An accepted
 * job's files become waiting records of the asker's, copying half way through the copy time and
 * copied at its end, as the operator moves them (with no copy time they wait until a test moves
 * them). Thread-safe.
 */
class FakeCloudDiskService
{
public:
    static constexpr const char *kDemoTokenCode = "135790";

    explicit FakeCloudDiskService(FakeOperator &op);
    ~FakeCloudDiskService();

    void addFolder(const FakeCloudFolder &folder);
    // The token codes the service accepts (the demo code at start).
    void setTokenCodes(const QStringList &codes);
    bool tokenCodeAccepted() const;
    // Keeps the records in the file from now on (a demo's state lasts across its starts): reads
    // what it holds, in place of the records so far, and writes every change there. A record read
    // that still waits with no time to be done is done now (its copy went on while the service
    // was away). False when there is no such file yet (it is written with the records so far).
    bool keepRecordsIn(const QString &file);
    // How long a copy takes from its job's acceptance; none (the default): it waits until a test
    // moves it with setRecordStatus().
    void setCopyTime(std::optional<std::chrono::milliseconds> time);
    // The time the service goes by, in ms since the epoch (the system's clock when none).
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);
    void addRecord(FakeCloneRecord record);
    // Every account's records, oldest first, each with its status as of now.
    QList<FakeCloneRecord> records() const;
    void setRecordStatus(int index, int status);
    // The accepted jobs: the NAS paths of each job's files.
    QList<QStringList> jobs() const;

private:
    FakeResponse tokenCode(const RecordedRequest &r);
    FakeResponse listFolder(const RecordedRequest &r);
    FakeResponse transfer(const RecordedRequest &r);
    FakeResponse recordList(const RecordedRequest &r);
    // The cloud-disk path of a folder id ("/" for none), "" when unknown; call with the mutex held.
    QString folderPath(const QString &id) const;
    // The account the request's own access token was issued to; none for a token never issued.
    std::optional<QString> askerOf(const RecordedRequest &r) const;
    qint64 now() const;  // call with the mutex held
    // Moves every copy with a time to be done on to its status as of now; call with the mutex held.
    void settle() const;
    void saveRecords() const;  // call with the mutex held

    FakeOperator &m_op;
    mutable QMutex m_mutex;  // guards everything below
    QList<FakeCloudFolder> m_folders;
    QStringList m_tokenCodes{QString::fromLatin1(kDemoTokenCode)};
    QSet<QString> m_authorisedSessions;        // access tokens whose sign-in gave an accepted code
    mutable QList<FakeCloneRecord> m_records;  // settled as they are read
    QList<QStringList> m_jobs;
    std::optional<std::chrono::milliseconds> m_copyTime;
    Clock m_clock;
    qint64 m_nextId = 1;
    QString m_recordsFile;  // where the records are kept; none: in memory only
    // Its handlers on the operator's servers; closed first thing in the destructor, so none runs
    // while this object's state goes.
    HandlerLifeline m_lifeline;
};

}  // namespace testsupport
