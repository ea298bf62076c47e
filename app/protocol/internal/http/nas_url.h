#pragma once

#include <http/http_types.h>

#include <QString>

// One method of the NAS file protocol with the verb it is declared for. The verb travels as its
// index in the envelope and chooses the relay path; the request itself is always a POST.
struct NasURL
{
    QString method;
    HttpMethod type = HttpMethod::post;

    static const NasURL createDir;
    static const NasURL dirExist;
    static const NasURL deleteDir;
    static const NasURL renameDir;
    static const NasURL dirStat;
    static const NasURL fileExist;
    static const NasURL deleteFile;
    static const NasURL renameFile;
    static const NasURL fileSizeMD5;
    static const NasURL fileList;
    static const NasURL fileFind;
    static const NasURL fileFindHomeshare;
    static const NasURL fileListByType;
    static const NasURL fileAuthList;
    static const NasURL fileAuthUpdate;
    static const NasURL openAI;
};
