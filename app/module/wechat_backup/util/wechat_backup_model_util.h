#pragma once

#include <common/db/upload_model_companion.h>
#include <common/db/upload_model_data.h>
#include <plugins/pelvarin/wx_file_entity.h>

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
