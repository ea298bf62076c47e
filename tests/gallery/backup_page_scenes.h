#pragma once

#include "tests/gallery/gallery_scene.h"

// The settings page and the album-backup page, off, on with a backup running, with a long
// folder, and for a suspended account.
QList<Scene> backupPageScenes();
