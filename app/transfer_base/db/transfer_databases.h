#pragma once

#include <QString>

#include <memory>

class FileAssetsDatabase;
class FileTransferDatabase;

/**
 * The signed-in user's two record files, the transfers' and the photo backup's, each opened on
 * its first use for the user's key. The newest one alive is what the databases' getInstance
 * answers; with none there is no database. It closes both when it goes, once the statements
 * already issued have run. The session holds one for its length; a test that writes records
 * before its session is made holds one first and hands it to the session. UI-loop only.
 */
class TransferDatabases
{
public:
    TransferDatabases();
    ~TransferDatabases();
    TransferDatabases(const TransferDatabases &) = delete;
    TransferDatabases &operator=(const TransferDatabases &) = delete;

    static TransferDatabases *current();

    // The same through a handle a session's member holds: nothing once those records have gone,
    // so a member that outlives its session never opens or closes the next user's files.
    static FileTransferDatabase *transfer(const std::weak_ptr<TransferDatabases> &records, const QString &key);
    static FileAssetsDatabase *assets(const std::weak_ptr<TransferDatabases> &records, const QString &key);
    static void closeTransfer(const std::weak_ptr<TransferDatabases> &records);
    static void closeAssets(const std::weak_ptr<TransferDatabases> &records);

    // Null when the key has no digit.
    FileTransferDatabase *transfer(const QString &key);
    FileAssetsDatabase *assets(const QString &key);
    // The next use opens the file again.
    void closeTransfer();
    void closeAssets();

private:
    // A member template, so it may use the databases' constructors (they befriend this class).
    template <class Database>
    static Database *openOnce(Database *&open, const QString &key);
    template <class Database>
    static void closeOpen(Database *&open);

    FileTransferDatabase *m_transfer = nullptr;
    FileAssetsDatabase *m_assets = nullptr;
};
