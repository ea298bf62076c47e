#pragma once

#include "protocol/entity/nas_file.h"

#include <QList>
#include <QMetaType>

// What a gallery or a player pages through: the entries and the one to start at.
struct NasFileList
{
    int index = 0;
    QList<NasFile> files;
};

Q_DECLARE_METATYPE(NasFileList)
