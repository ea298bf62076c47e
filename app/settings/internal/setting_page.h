#pragma once

#include <http/request_scope.h>

#include <QWidget>

class QLabel;
class SettingVModel;
class QStackedWidget;

/**
 * The module's settings page ("/settings"): the system permissions, the local caches (their
 * total size; a tap clears them) and the feedback form. What the cache row shows is the view
 * model's; the page measures once, when it is created.
 *
 * Object names: "settingsPage", rows "settingsPermissionRow", "settingsCacheRow",
 * "settingsFeedbackRow"; "settingsCacheSize" (the size), "settingsCacheIndicator" (while clearing).
 */
class SettingPage : public QWidget
{
    Q_OBJECT
public:
    // viewModel: made for the page's user (the page takes it over).
    explicit SettingPage(SettingVModel *viewModel, QWidget *parent = nullptr);

    SettingVModel *viewModel() const { return m_viewModel; }

private:
    void render();

    SettingVModel *m_viewModel;
    QLabel *m_size = nullptr;
    QWidget *m_indicator = nullptr;
    RequestScope m_work;
};
