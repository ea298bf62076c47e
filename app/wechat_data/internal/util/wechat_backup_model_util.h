#pragma once

#include <core/pelvarin/wx_file_entity.h>
#include <transfer_base/db/upload_model_companion.h>
#include <transfer_base/db/upload_model_data.h>

#include <QString>

// Turns a listed chat file into the values of its new "upload_model" row (category 2, idle).
class WechatBackupModelUtil
{
public:
    static UploadModelCompanion convertToUploadModelCompanion(const WXFileEntity &entity, qint64 size,
                                                              const QString &categoryDir);
    static UploadModelData convertToUploadModelData(const UploadModelCompanion &companion, qint64 id);
    // The folder of a listed kind.
    static QString categoryDirOf(WXFileEntity::FileType type);
};
