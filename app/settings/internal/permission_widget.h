#pragma once

#include <http/request_scope.h>
#include <vmodel/permission_item_vmodel.h>

#include <platform/permission/permission_service.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;

/**
 * One phone permission as a white row: its icon, title, and subtitle coloured by the last known
 * status, and "去设置" leading to the app's page in the system settings. A tap on the row shows
 * the explanation layer over the window and asks the system for the permission; the layer stays
 * until tapped or the row goes. The status is read once when the row is made.
 * Object names: "permissionRow", "permissionTitle", "permissionSubtitle", "permissionSettings";
 * the layer "permissionDetail".
 */
class PermissionWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PermissionWidget(PermissionItemVModel item, QWidget *parent = nullptr);
    ~PermissionWidget() override;

    platform::PermissionStatus status() const { return m_status; }
    QWidget *detailLayer() const { return m_detail; }
    QCoro::Task<void> requestPermission();

signals:
    void statusChanged(platform::PermissionStatus status);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setStatus(platform::PermissionStatus status);
    void showDetail();

    PermissionItemVModel m_item;
    platform::PermissionStatus m_status = platform::PermissionStatus::denied;
    QLabel *m_subtitle = nullptr;
    QWidget *m_settings = nullptr;
    QPointer<QWidget> m_detail;
    RequestScope m_work;
};
