#pragma once

#include "transfer_base/internal/db/asset_model_companion.h"
#include "transfer_base/internal/db/table_column.h"

#include <QList>
#include <QString>

// The description of "asset_model": columns in order, key, creation and the check before a write.
class AssetModelTable
{
public:
    static inline const QString kName = QStringLiteral("asset_model");

    static const QList<TableColumn> &columns();
    static QStringList primaryKey() { return {QStringLiteral("id")}; }
    static QString createStatement();
    // Judges each present column; when inserting, a data column that is absent is missing.
    static VerificationContext validateIntegrity(const AssetModelCompanion &companion, bool isInserting = false);
};
