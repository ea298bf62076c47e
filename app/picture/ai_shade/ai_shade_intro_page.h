#pragma once

#include <QWidget>

/**
 * The first screen of photo colouring: one line of explanation, a before-and-after example and
 * "选择照片", which opens the photo picker above it. Object names: "aiShadeIntroPage",
 * "aiShadeChoosePhoto".
 */
class AIShadeIntroPage : public QWidget
{
    Q_OBJECT
public:
    explicit AIShadeIntroPage(QWidget *parent = nullptr);
};
