#pragma once

#include "tests/gallery/gallery_scene.h"

// The audio players (online list and local file) and the document previews (online PDF, offline,
// local text, unsupported type) over the fake operator.
QList<Scene> playerReaderScenes();
