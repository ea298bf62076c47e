#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// The in-app web page, the PC introduction page and the settings pop-ups (permission, feedback),
// handed to the gallery one scene at a time: name, builder, settle time, over the sample page.
using AddScene =
    std::function<void(QString name, std::function<void(QWidget *window)> build, int settleMs, bool overPage)>;
void addWebPageScenes(const AddScene &add);
