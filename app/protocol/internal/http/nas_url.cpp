/*
 * Defines the shared constants that name the NAS operations, each pairing the method text sent in
 * the envelope with an HttpMethod. The texts must match what the server knows exactly, as a
 * changed one still compiles and fails only when sent. Static objects in other source files should
 * not read these constants while being constructed, since initialization order across files is not
 * fixed.
 */
#include "protocol/internal/http/nas_url.h"

const NasURL NasURL::createDir{QStringLiteral("capacity.nas.cloud.file.dir.create"), HttpMethod::post};
const NasURL NasURL::dirExist{QStringLiteral("capacity.nas.cloud.file.dir.exist"), HttpMethod::post};
const NasURL NasURL::deleteDir{QStringLiteral("capacity.nas.cloud.file.dir.delete"), HttpMethod::post};
const NasURL NasURL::renameDir{QStringLiteral("capacity.nas.cloud.file.dir.rename"), HttpMethod::post};
const NasURL NasURL::dirStat{QStringLiteral("capacity.nas.cloud.dir.stat"), HttpMethod::post};
const NasURL NasURL::fileExist{QStringLiteral("capacity.nas.cloud.file.exist"), HttpMethod::post};
const NasURL NasURL::deleteFile{QStringLiteral("capacity.nas.cloud.file.delete"), HttpMethod::post};
const NasURL NasURL::renameFile{QStringLiteral("capacity.nas.cloud.file.rename"), HttpMethod::post};
// The one operation declared get; FileBaseProto sends it on kSdkDataPath instead of kDataPath.
const NasURL NasURL::fileSizeMD5{QStringLiteral("capacity.nas.cloud.file.mda"), HttpMethod::get};
const NasURL NasURL::fileList{QStringLiteral("capacity.nas.cloud.file.list"), HttpMethod::post};
const NasURL NasURL::fileFind{QStringLiteral("capacity.nas.cloud.volume.find"), HttpMethod::post};
const NasURL NasURL::fileFindHomeshare{QStringLiteral("capacity.nas.cloud.volume.find.homeshare"), HttpMethod::post};
// Underscores follow "cloud" here, unlike the dots in the other names.
const NasURL NasURL::fileListByType{QStringLiteral("capacity.nas.cloud_account_findtype"), HttpMethod::post};
const NasURL NasURL::fileAuthList{QStringLiteral("capacity.nas.cloud.dir.user.auth.list"), HttpMethod::post};
const NasURL NasURL::fileAuthUpdate{QStringLiteral("capacity.nas.cloud.dir.user.auth.update"), HttpMethod::post};
const NasURL NasURL::openAI{QStringLiteral("capacity.nas.cloud.init.open.ai"), HttpMethod::post};
