#pragma once

#include "tests/gallery/gallery_scene.h"

// The chat-file backup page: the mini-program launcher (iOS) and the local controls (Android
// persona) switched off, running, partly and wholly failed.
QList<Scene> wechatBackupScenes();
