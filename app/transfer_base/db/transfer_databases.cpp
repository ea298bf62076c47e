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
    SessionSlot<TransferDatabases>::empty(this);
}

TransferDatabases *TransferDatabases::current()
{
    return SessionSlot<TransferDatabases>::current();
}

FileTransferDatabase *TransferDatabases::transfer(const QString &key)
{
    if (m_transfer)
        return m_transfer;
    const QString safe = FileTransferDatabase::safeKey(key);
    if (safe.isEmpty())
        return nullptr;
    m_transfer = new FileTransferDatabase(FileTransferDatabase::pathForKey(safe));
    return m_transfer;
}

FileAssetsDatabase *TransferDatabases::assets(const QString &key)
{
    if (m_assets)
        return m_assets;
    const QString safe = FileTransferDatabase::safeKey(key);
    if (safe.isEmpty())
        return nullptr;
    m_assets = new FileAssetsDatabase(FileAssetsDatabase::pathForKey(safe));
    return m_assets;
}

void TransferDatabases::closeTransfer()
{
    // Moved out first: the file finishes on its own while the next use opens a new one.
    if (FileTransferDatabase *database = std::exchange(m_transfer, nullptr))
        database->closeWhenIdle();
}

void TransferDatabases::closeAssets()
{
    if (FileAssetsDatabase *database = std::exchange(m_assets, nullptr))
        database->closeWhenIdle();
}
