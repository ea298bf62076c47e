#pragma once

class QLabel;
class QString;
class TapArea;

/**
 * The parts of a folder page's title bar inside a folder: the back arrow (18 x 18 in a padded
 * tap area) and the folder's name (18 px, semibold, #222222), which the page elides itself.
 */
class FolderTitleBar
{
public:
    static TapArea *buildBackButton(const QString &objectName);
    static QLabel *buildFolderName(const QString &objectName);
};
