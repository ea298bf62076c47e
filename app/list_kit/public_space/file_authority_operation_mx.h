#pragma once

#include <http/request_scope.h>

#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

class AccountAuthorityController;
class DialogRoute;
class FileBaseVModel;
class QWidget;
struct MoreItemBundle;

/**
 * What a shared-space row adds to opening an item: the rights check before it opens, the "more"
 * button and the operations panel behind it (rights, download, move, rename, delete). The rights
 * come from the folder-rights controller registered under the item's full path, owned by the
 * hosting page so the rights page and the creation menu find the same one. What the button and the
 * panel offer follows the folder the item lies in, so items of several folders (search hits) each
 * get their own folder's rules; the operations act through the hosting page's view model.
 *
 * A sub-account's right is read from the NAS before the panel opens: rights that cannot be read
 * open nothing. Object names: "moreItemPanel", "moreItem<action>" (the entries), "moreItemClose".
 */
class FileAuthorityOperationMx : public QObject
{
    Q_OBJECT
public:
    // owner: the hosting page, which owns the controllers it registers.
    FileAuthorityOperationMx(QPointer<FileBaseVModel> vmodel, QObject *owner);

    FileBaseVModel *vmodel() const { return m_vmodel; }

    // The controller of the item, registered on first use.
    AccountAuthorityController *controllerFor(const NasFile &file);
    // Registers the item's controller and says whether its row carries the "more" button.
    bool buildMoreIcon(const NasFile &file);
    // False when the user may not open the item (the controller has told why).
    QCoro::Task<bool> checkAuthority(NasFile file);
    // The "more" tap: the panel when the user may act on the item, else the refusal.
    QCoro::Task<> moreTap(NasFile file);

    // The panel's entries for the item, by the folder it lies in.
    static QList<MoreItemBundle> entries(const NasFile &file);
    DialogRoute *alertFileOperate(const NasFile &file);
    void itemClick(const NasFile &file, const MoreItemBundle &bundle);

signals:
    // An operations panel is open.
    void panelOpened(DialogRoute *route);

private:
    QWidget *buildFloatingContent(const NasFile &file, QWidget *parent);
    QWidget *buildFileHeader(const NasFile &file);
    QWidget *buildItem(const NasFile &file, const MoreItemBundle &bundle);

    QPointer<FileBaseVModel> m_vmodel;
    QPointer<QObject> m_owner;
    RequestScope m_work;
};
