/*
 * Builds the back arrow and the folder name as separate widgets without a parent, so the caller
 * has to put them in a layout or own them.
 */
#include "filelist/internal/widget/folder_title_bar.h"

#include <widget/button/tap_area.h>

#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>

TapArea *FolderTitleBar::buildBackButton(const QString &objectName)
{
    auto *back = new TapArea;
    back->setObjectName(objectName);
    back->setCursor(Qt::PointingHandCursor);
    auto *backRow = new QHBoxLayout(back);
    backRow->setContentsMargins(17_w, 10_h, 10_w, 10_h);
    auto *arrow = new QLabel;
    arrow->setFixedSize(18_w, 18_w);
    arrow->setPixmap(PackageAssetImage(QStringLiteral("assets/images/ic_appbar_back.png")).pixmap(QSize(18_w, 18_w)));
    backRow->addWidget(arrow);
    return back;
}

QLabel *FolderTitleBar::buildFolderName(const QString &objectName)
{
    auto *name = new QLabel;
    name->setObjectName(objectName);
    WidgetStyle::TextStyle{18, 600, 0xFF222222}.apply(name);
    // An explicit minimum replaces the one QLabel derives from its text, so a long name cannot
    // force the bar wider.
    name->setMinimumWidth(1);
    return name;
}
