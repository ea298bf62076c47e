#pragma once

#include "protocol/entity/file_result.h"

// FileResult::timeaxisMillis() into `ms`, false when none: for loops over many photos, which an
// optional handed back from a call slows (it is stored in parts and read back whole).
bool readTimeaxisMillis(const FileResult &file, qint64 &ms);
