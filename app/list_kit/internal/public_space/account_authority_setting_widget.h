#pragma once

#include <protocol/entity/nas_file.h>

#include <QColor>
#include <QPointer>
#include <QWidget>

struct Account;
class AccountAuthorityController;
class DialogRoute;
class QVBoxLayout;
enum class AuthoritySettingType;

// The dot of a right: red for none, green for every other.
QColor colorWithType(AuthoritySettingType type);

/**
 * The page on which the main account sets each sub-account's right on one folder of the shared
 * space: the folder line, the sub-accounts with their current right, a sheet with the three rights
 * per sub-account, and the help dialog. It keeps no state: it shows the folder-rights controller
 * registered for the folder and is rebuilt whenever that controller changes. Without a registered
 * controller it shows the folder line and an empty list.
 * Object names: "authoritySettingPage", "authorityFolderLine", "authorityAccount<i>" (rows),
 * "authoritySheet", "authorityOption<type>" (sheet entries), "authoritySheetClose", "authorityTip",
 * "authorityTipDialog", "authorityTipOk".
 */
class AccountAuthoritySettingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AccountAuthoritySettingWidget(NasFile file, QWidget *parent = nullptr);

    AccountAuthorityController *controller() const;
    DialogRoute *showAuthoritySettingDialog(const Account &account);
    DialogRoute *showAuthorityTip();

signals:
    // A sheet or the help dialog is open.
    void dialogOpened(DialogRoute *route);

private:
    void buildContentWithItems();
    QWidget *buildListItem(const Account &account, int index);
    QWidget *buildAuthoritySettingItem(const Account &account, AuthoritySettingType type);
    QWidget *buildBottomBar();

    NasFile m_file;
    QPointer<AccountAuthorityController> m_controller;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
};
