#pragma once

#include "transfer_base/db/upload_asset_file.h"
#include "transfer_base/internal/db/asset_model_data.h"
#include "transfer_base/internal/db/db_result.h"

#include <QCoroTask>
#include <QList>

#include <functional>

class FileAssetsDatabase;

/**
 * The statements on "asset_model". insertAll stores all its rows or none; the updates answer the
 * rows changed. Every failure comes back as the result's error.
 */
class AssetTableOperation
{
public:
    // Plain INSERTs (an asset recorded twice gets two rows) inside one savepoint.
    static QCoro::Task<DbResult<qint64>> insertAll(FileAssetsDatabase *db, QList<UploadAssetFile> files);
    static QCoro::Task<DbResult<qint64>> updateStatus(FileAssetsDatabase *db, QString assetId, qint64 status);
    // Every row marked uploading goes back to idle.
    static QCoro::Task<DbResult<qint64>> updateAllSyncingAssetsToInit(FileAssetsDatabase *db);
    static QCoro::Task<DbResult<QList<AssetModelData>>> queryAllAssets(FileAssetsDatabase *db);

    // Microseconds since the epoch; tests may replace it.
    static std::function<qint64()> s_clock;
};
