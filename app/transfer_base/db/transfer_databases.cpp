/*
 * Keeps one transfer file and one photo-backup file per instance, and publishes the instance in a
 * session slot so that code without a handle can find it. Both files go through the same two
 * templates: openOnce fills a member pointer at first use and closeOpen clears it. The static
 * overloads do the same through a weak pointer and do nothing, or answer null, once the instance
 * is gone.
 */
#include "transfer_base/db/transfer_databases.h"

#include "transfer_base/db/file_assets_database.h"
#include "transfer_base/db/file_transfer_database.h"

#include <login/local/session_slot.h>

#include <utility>

TransferDatabases::TransferDatabases()
{
    SessionSlot<TransferDatabases>::fill(this);
}

TransferDatabases::~TransferDatabases()
{
    closeTransfer();
    closeAssets();
    // Passes itself, so the slot is told which instance is leaving; a newer one may have filled it
    // since.
    SessionSlot<TransferDatabases>::empty(this);
}

TransferDatabases *TransferDatabases::current()
{
    return SessionSlot<TransferDatabases>::current();
}

FileTransferDatabase *TransferDatabases::transfer(const std::weak_ptr<TransferDatabases> &records, const QString &key)
{
    // The locked pointer keeps the records alive for the length of the call.
    const std::shared_ptr<TransferDatabases> open = records.lock();
    return open ? open->transfer(key) : nullptr;
}

FileAssetsDatabase *TransferDatabases::assets(const std::weak_ptr<TransferDatabases> &records, const QString &key)
{
    const std::shared_ptr<TransferDatabases> open = records.lock();
    return open ? open->assets(key) : nullptr;
}

void TransferDatabases::closeTransfer(const std::weak_ptr<TransferDatabases> &records)
{
    if (const std::shared_ptr<TransferDatabases> open = records.lock())
        open->closeTransfer();
}

void TransferDatabases::closeAssets(const std::weak_ptr<TransferDatabases> &records)
{
    if (const std::shared_ptr<TransferDatabases> open = records.lock())
        open->closeAssets();
}

template <class Database>
Database *TransferDatabases::openOnce(Database *&open, const QString &key)
{
    // An open file wins before the key is looked at, so changing keys takes a close first.
    if (open)
        return open;
    // Only ASCII digits survive: "a1-b2" becomes "12", and "abc" becomes empty and opens nothing.
    const QString safe = FileTransferDatabase::safeKey(key);
    if (safe.isEmpty())
        return nullptr;
    open = new Database(Database::pathForKey(safe));
    return open;
}

// Takes the member pointer by reference, so clearing it here makes the next openOnce create a new
// object. With nothing open it does nothing, so closing twice is harmless.
template <class Database>
void TransferDatabases::closeOpen(Database *&open)
{
    // Moved out first: the file finishes on its own while the next use opens a new one.
    if (Database *database = std::exchange(open, nullptr))
        database->closeWhenIdle();
}

FileTransferDatabase *TransferDatabases::transfer(const QString &key)
{
    return openOnce(m_transfer, key);
}

FileAssetsDatabase *TransferDatabases::assets(const QString &key)
{
    return openOnce(m_assets, key);
}

void TransferDatabases::closeTransfer()
{
    closeOpen(m_transfer);
}

void TransferDatabases::closeAssets()
{
    closeOpen(m_assets);
}
