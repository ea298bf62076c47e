#pragma once

#include <list_kit/page_mixins.h>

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
 * the folder page's menu, except that the uploads and "新建文件夹" are there only where the
 * signed-in account may write into the open folder (the NAS refuses the rest); with nothing to
 * offer the page shows no "+".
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
