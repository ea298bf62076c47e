#pragma once

#include <protocol/entity/menu_choice_item.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class DialogRoute;
class FileListVModel;
class QWidget;

/**
 * The folder page's title-bar menus: the copy-records shortcut, the transfer-list shortcut and the
 * more menu (two sort orders and select mode). The shortcuts follow the feature list and the open
 * folder each time they are built. The more menu highlights the current sort order and greys
 * "选择文件" while a move runs.
 * Object names: "copyRecordsMenu", "transportMenu", "moreMenu" (the menu box), "menuItem<value>".
 */
class FileMenuMx : public QObject
{
    Q_OBJECT
public:
    enum class CopyRecords { none, cameraRecordings, cloudDisk };

    struct Host
    {
        QPointer<FileListVModel> vmodel;
        std::function<QWidget *()> window;
        // Select mode's row animation and the page's level count.
        std::function<void()> startAnimate;
        std::function<void()> increase;
        // Opens a page by route name on top of the folder page.
        std::function<void(const QString &route)> pushNamed;
        // Opens the copy records' page on top of the folder page.
        std::function<void(CopyRecords)> openCopyRecords;
        // A logout asked for from the menu, the settings page and the photo-print entry.
        std::function<void()> logout;
        std::function<void()> openSettings;
        std::function<void()> openCloudPrint;
    };

    explicit FileMenuMx(Host host, QObject *parent = nullptr);

    static CopyRecords copyRecordsTarget();
    // Empty when there is nothing to offer.
    QList<QWidget *> buildTransferMenu();
    // Empty inside the camera folder while camera recordings are offered.
    QList<QWidget *> buildFileTransportMenu();
    DialogRoute *handleMenuMoreClick();
    void onSelected(int value);

    static QList<MenuChoiceItem> menuItems() { return MenuChoiceItem::folderMenu(); }

signals:
    void menuChosen(int value);

private:
    QWidget *shortcut(const QString &asset, const QString &name, std::function<void()> onTap);
    void setSelectMode();

    Host m_host;
};
