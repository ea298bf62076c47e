#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <array>

class DownloadListPage;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;
class Session;
class SMBStateListener;
class TransferTab;
class UploadTabWidget;

/**
 * The transfer page ("/transfer"): the download, upload and save-to-album lists in tabs, the app
 * bar by mode, the page-wide selection mode with its delete bar and confirmation, and the banner
 * shown while transfers go over SMB. It acts on records only through the showing tab.
 * Object names: "transferTitle", "transferLeading", "transferAction", "transferTab<i>",
 * "transferDeleteBar", "transferDeleteButton", "smbBanner".
 */
class TransportTabPage : public QWidget
{
    Q_OBJECT
public:
    // The record of the showing tab; replaced whenever the tab changes.
    struct SelectState
    {
        int index = 0;
        bool isSelectMode = false;
        int count = 0;
        bool selectedAll = false;
    };

    // session: the one the page is made for (none while signed out); its lists and SMB state are
    // that session's, never a later one's.
    explicit TransportTabPage(Session *session, int initialIndex = 0, QWidget *parent = nullptr);
    ~TransportTabPage() override;

    const SelectState &selectState() const { return m_state; }
    TransferTab *tab(int index) const;
    int tabCount() const;
    QStringList getTabList() const;
    // The banner's unfolded share, 0 to 1.
    double bannerScale() const { return m_scale; }

    void toggleMode();
    void changeMode(int index);
    void selectAll(int index, bool selected);

private:
    void selectCallback(int count, bool selectedAll);
    void updateChildState();
    void refreshChrome();
    void onTabTapped(int index);
    void onLeadingTapped();
    void onActionTapped();
    QCoro::Task<> deleteSelected();
    void hideLoading();
    QWidget *buildAppBar();
    QWidget *buildTabBar();
    QWidget *buildFloatingBar();
    QWidget *buildBottomNavi();
    void onSmbChanged();

    SelectState m_state;
    std::array<QPointer<TransferTab>, 3> m_tabs;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_leading = nullptr;
    QPushButton *m_action = nullptr;
    QList<QPushButton *> m_tabButtons;
    QWidget *m_bottomBar = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QWidget *m_banner = nullptr;
    // The SMB state of the page's session; none signed out or once it has ended (no banner).
    QPointer<SMBStateListener> m_smb;
    QVariantAnimation *m_animationController = nullptr;
    double m_scale = 0;
    bool m_deleting = false;
    RequestScope m_work;
};
