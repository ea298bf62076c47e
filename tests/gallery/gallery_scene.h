#pragma once

#include <QEventLoop>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

// One picture of the gallery: built on a phone-sized window, shot once it has settled.
struct Scene
{
    QString name;
    std::function<void(QWidget *window)> build;
    // Time to let entrances finish before the picture is taken.
    int settleMs = 450;
    // Whether the scene is shown over the sample page or fills the window itself.
    bool overPage = true;
    // Runs after the picture, before the window goes (a scene's servers and pages).
    std::function<void()> teardown;
};

inline void gallerySettle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);  // fixed-wait: a picture, not a test: entrances end first
    loop.exec();
}

// Whole pages of the module over the fake operator on loopback, in the states worth looking at.
QList<Scene> pageScenes();
// The cloud-disk copy sheet and the copy records page.
QList<Scene> cloneScenes();
// The signed-in home page, its state pages and the album sign-in page.
QList<Scene> homePageScenes();
// The shared space as the main account and as a sub-account.
QList<Scene> publicSpaceScenes();
// The photo gallery, the local photo page and the print introduction.
QList<Scene> photoScenes();
// The picture timeline and the photo colouring pages.
QList<Scene> pictureScenes();
