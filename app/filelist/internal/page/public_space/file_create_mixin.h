#pragma once

#include "filelist/widget/bottom_bundle.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class DialogRoute;
class FileListBottomMx;
class FileListVModel;

/**
 * The shared space's "+" menu: upload photos, videos or files into the open folder, make a folder
 * there, or open the camera recordings. It offers the same entries and runs them the same way as
 * the folder page's menu, except that "新建文件夹" is there only where the signed-in account may
 * make a folder (always for an account not of the old family kind; otherwise by its rights on the
 * open folder).
 */
class FileCreateMixin : public QObject
{
    Q_OBJECT
public:
    struct Host
    {
        QPointer<FileListVModel> vmodel;
        std::function<void(const QString &route, const QVariant &arguments)> pushNamed;
        std::function<void()> openCloudReviewList;
    };

    explicit FileCreateMixin(Host host, QObject *parent = nullptr);

    // The menu's entries for the open folder, in order.
    static QList<BottomAction> entries(const FileListVModel &vmodel);
    DialogRoute *popMenuFromBottom();
    FileListBottomMx *menu() const { return m_menu; }

private:
    QPointer<FileListVModel> m_vmodel;
    FileListBottomMx *m_menu;
};
