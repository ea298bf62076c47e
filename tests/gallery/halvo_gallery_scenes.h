#pragma once

#include "tests/gallery/gallery_scene.h"

// The camera recordings: the agreement page, the browser at each level (a day in select mode, an
// empty day), the full-NAS dialog and the copy-task list.
QList<Scene> halvoScenes();
