#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

// A scene of the home cards and the notice list, in the gallery's own shape.
struct GalleryScene
{
    QString name;
    std::function<void(QWidget *window)> build;
    int settleMs = 450;
    bool overPage = true;
};

// The notice card, the avatar and the notice list, filled from a fake control server seeded as
// the demo is.
QList<GalleryScene> homeGalleryScenes();
