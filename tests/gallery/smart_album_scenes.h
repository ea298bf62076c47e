#pragma once

#include "tests/gallery/gallery_scene.h"

// The smart album over the fake operator: categories and photos with thumbnails, selection mode
// with its bars, the classifying notice over an empty album, and the upload menu.
QList<Scene> smartAlbumScenes();
