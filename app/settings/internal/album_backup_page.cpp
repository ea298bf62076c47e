/*
 * Builds the rows for the backup folder, the backup switch and the mobile-data switch once in the
 * constructor, then refreshes them through render(), which copies the view model's state into the
 * widgets. User input goes the other way: a tap or toggle calls the view model directly or starts
 * a coroutine in m_work, and the result shows at the next render(). Dialog callbacks and resumed
 * coroutines can outlive the page, so they hold a QPointer to it and check that before touching
 * anything. Whether the folder text is unfolded is kept in the page itself, not in the view model.
 */
#include "settings/internal/album_backup_page.h"

#include "settings/internal/setting_item.h"
#include "settings/setting_switch.h"

#include <list_kit/navigation.h>
#include <backup/album_backup_vmodel.h>
#include <backup/back_up_vmodel.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/hint/hint_util.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>
#include <platform/permission/permission_service.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {

// Colours are written as 0xAARRGGBB: here FF is full opacity and 8B909F the grey.
constexpr quint32 kGreyText = 0xFF8B909F;

// The blue "设置" link; its taps do not reach the row.
class LinkLabel : public QLabel
{
public:
    // onTap may be empty; the label then swallows the tap and does nothing.
    LinkLabel(const QString &text, std::function<void()> onTap, QWidget *parent)
        : QLabel(text, parent), m_onTap(std::move(onTap))
    {
        setFont(makeFont(16_sp));
        setStyleSheet(QStringLiteral("color:%1;").arg(css(Palette::kAccent)));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Qt passes an unaccepted mouse event on to the parent widget, so both the press and the
    // release are accepted.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // The release has to land inside the label, so sliding off it before letting go cancels
        // the tap.
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// The href is a keyword, not an address: linkActivated hands it back to the page, which compares
// it with "expand". Both arguments enter the markup unescaped, so callers pass fixed strings and
// escape the folder text themselves.
QString linkHtml(const QString &href, const QString &text)
{
    return QStringLiteral("<a href=\"%1\" style=\"color:#109DFF;text-decoration:none;\">%2</a>").arg(href, text);
}

}  // namespace

AlbumBackupPage::AlbumBackupPage(AlbumBackupVModel *viewModel, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    // As a child the view model is deleted by the QWidget destructor, which runs after the page's
    // own members, m_work among them, have been destroyed.
    m_viewModel->setParent(this);
    setObjectName(QStringLiteral("albumBackupPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#albumBackupPage{background:#F5F7F9;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildCommonTextAppBar(QStringLiteral("相册备份"), {}, this));

    // Turns null when the page is destroyed, so a callback that fires late does nothing.
    QPointer<AlbumBackupPage> self(this);
    auto *tail = new QWidget;
    auto *tailRow = new QHBoxLayout(tail);
    tailRow->setContentsMargins(0, 0, 0, 0);
    tailRow->setSpacing(5_w);
    auto *set = new LinkLabel(
        QStringLiteral("设置"),
        [self] {
            // Passes false because this link changes only the folder; the dialog in switchOn()
            // passes true.
            if (self)
                self->m_work.start(self->setBackupFolder(false));
        },
        tail);
    set->setObjectName(QStringLiteral("albumBackupFolderSet"));
    tailRow->addWidget(set);
    tailRow->addWidget(settingChevron(tail));
    SettingItem::Options folder;
    folder.tail = tail;
    auto *folderRow = new SettingItem(QStringLiteral("备份文件夹"), folder, this);
    folderRow->setObjectName(QStringLiteral("albumBackupFolderRow"));
    column->addWidget(folderRow);

    m_folderText = new QLabel(this);
    m_folderText->setObjectName(QStringLiteral("albumBackupFolderText"));
    m_folderText->setFont(makeFont(12_sp));
    m_folderText->setStyleSheet(QStringLiteral("color:%1;").arg(css(kGreyText)));
    m_folderText->setContentsMargins(15_w, 8_h, 15_w, 8_h);
    // The fold and unfold links need rich text, which is why render() escapes the folder text
    // before setting it.
    m_folderText->setTextFormat(Qt::RichText);
    m_folderText->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The row folds the text itself; its one-line width must never widen the page past the screen.
    m_folderText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(m_folderText, &QLabel::linkActivated, this, [this](const QString &href) {
        m_folderExpanded = href == QLatin1String("expand");
        render();
    });
    column->addWidget(m_folderText);

    // The value given here is a placeholder; the render() at the end of the constructor sets the
    // real one.
    m_switch = new SettingSwitch(false);
    m_switch->setObjectName(QStringLiteral("albumBackupSwitch"));
    connect(m_switch, &SettingSwitch::toggled, this, &AlbumBackupPage::switchChanged);
    SettingItem::Options backup;
    backup.tail = m_switch;
    m_switchRow = new SettingItem(QStringLiteral("自动备份"), backup, this);
    m_switchRow->setObjectName(QStringLiteral("albumBackupSwitchRow"));
    column->addWidget(m_switchRow);

    SettingItem::Options mobile;
    mobile.switchValue = m_viewModel->mobileDataAllowed();
    mobile.alertTitle = QStringLiteral("允许非Wi-Fi环境自动备份");
    mobile.alertContent = QStringLiteral("允许后，当处于移动网络时，会使用手机流量进行备份，确定打开吗？");
    mobile.alertText = QStringLiteral("允许");
    mobile.alertOnConfirm = [self](bool value) {
        if (self)
            self->m_viewModel->setMobileData(value);
    };
    m_mobileRow = new SettingItem(QStringLiteral("允许非Wi-Fi环境自动备份"), mobile, this);
    m_mobileRow->setObjectName(QStringLiteral("albumBackupMobileRow"));
    column->addWidget(m_mobileRow);

    m_description = new QWidget(this);
    m_description->setObjectName(QStringLiteral("albumBackupDescription"));
    auto *descriptionColumn = new QVBoxLayout(m_description);
    descriptionColumn->setContentsMargins(15_w, 8_h, 15_w, 0);
    descriptionColumn->setSpacing(6_h);
    auto *description = new QLabel(QStringLiteral("自动备份手机相册中的照片和视频"), m_description);
    description->setFont(makeFont(12_sp));
    description->setStyleSheet(QStringLiteral("color:%1;").arg(css(kGreyText)));
    m_progress = new QLabel(m_description);
    m_progress->setObjectName(QStringLiteral("albumBackupProgress"));
    m_progress->setFont(makeFont(12_sp));
    m_progress->setWordWrap(true);
    m_progress->setStyleSheet(QStringLiteral("color:%1;").arg(css(Palette::kAccent)));
    descriptionColumn->addWidget(description);
    descriptionColumn->addWidget(m_progress);
    descriptionColumn->addStretch(1);
    m_description->setMinimumHeight(60_h);
    column->addWidget(m_description);
    column->addStretch(1);

    // A change in the view model redraws the whole page; the direct call after this fills in the
    // first values.
    connect(m_viewModel, &AlbumBackupVModel::changed, this, &AlbumBackupPage::render);
    render();
}

// Can be called at any time after construction, since it derives everything from the view model,
// the page width and m_folderExpanded. A stopped service hides both switch rows and the
// description and leaves the folder; the mobile-data row also needs the backup to be on.
void AlbumBackupPage::render()
{
    // m_description stays null until the constructor has made the rows above it, so a resize that
    // early returns here instead of using null pointers.
    if (!m_description)
        return;
    const bool stopped = m_viewModel->stopService();
    const bool on = m_viewModel->isOn();
    // Shows the state the view model reports, not the last toggle, so a switch-on that did not
    // succeed moves the switch back.
    m_switch->setValue(on);
    m_mobileRow->setSwitchValue(m_viewModel->mobileDataAllowed());
    m_switchRow->setVisible(!stopped);
    m_mobileRow->setVisible(!stopped && on);
    m_description->setVisible(!stopped);
    const QString progress = m_viewModel->progressText();
    m_progress->setText(progress);
    m_progress->setVisible(!progress.isEmpty());

    // One line with "… 展开" when it does not fit; the whole text and "收起" when unfolded.
    const QString text = m_viewModel->folderText();
    const QFontMetrics metrics(m_folderText->font());
    // Takes off the label's side margins of 15_w each: at a scale of 1, a page 360 wide leaves 330
    // for the text.
    const int available = std::max(0, width() - 30_w);
    // A page no wider than the margins gives nothing to measure against; the text goes in whole
    // and the next resize decides again.
    if (available == 0 || metrics.horizontalAdvance(text) <= available) {
        m_folderText->setWordWrap(false);
        m_folderText->setText(text.toHtmlEscaped());
    } else if (m_folderExpanded) {
        m_folderText->setWordWrap(true);
        m_folderText->setText(text.toHtmlEscaped() + QLatin1Char(' ') +
                              linkHtml(QStringLiteral("fold"), QStringLiteral("收起")));
    } else {
        m_folderText->setWordWrap(false);
        // The suffix gets its space first: if 330 is available and "… 展开" takes 50, the text is
        // cut to 280. The cut text carries its own ellipsis (U+2026), which is dropped below so
        // that only the one before the link remains.
        const int room = available - metrics.horizontalAdvance(QStringLiteral("… 展开"));
        const QString cut = metrics.elidedText(text, Qt::ElideRight, std::max(0, room), Qt::TextSingleLine);
        QString shown = cut.endsWith(QChar(0x2026)) ? cut.chopped(1) : cut;
        // Escaping comes after the cut: escaped text could be split inside an entity such as
        // &amp;, and its markup would be measured as if it were visible letters.
        m_folderText->setText(shown.toHtmlEscaped() + QStringLiteral("… ") +
                              linkHtml(QStringLiteral("expand"), QStringLiteral("展开")));
    }
}

void AlbumBackupPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Whether the folder text fits depends on the page width, so each new width is measured again.
    render();
}

// value is the state the user asks for. Turning on starts at once, because switchOn() asks its
// questions later; turning off reaches the view model only through the confirm button.
void AlbumBackupPage::switchChanged(bool value)
{
    if (value) {
        m_work.start(switchOn());
        return;
    }
    QPointer<AlbumBackupPage> self(this);
    HintUtil::alertTwoOptions(
        window(), QStringLiteral("关闭相册自动备份"), QStringLiteral("相册自动备份中，关闭后将取消备份，确定关闭吗？"),
        [self] {
            if (self)
                self->m_viewModel->switchOff();
        },
        QStringLiteral("关闭"));
}

// Turns the view model's outcome into a dialog: a refused permission leads to the app's system
// settings, a missing folder to setBackupFolder(true), and another outcome shows none.
QCoro::Task<> AlbumBackupPage::switchOn()
{
    QPointer<AlbumBackupPage> self(this);
    const AlbumBackupVModel::SwitchOnOutcome outcome = co_await m_viewModel->switchOn();
    // The page may have been destroyed during the wait, and its view model with it, so no member
    // may be used before this check.
    if (!self)
        co_return;
    if (outcome == AlbumBackupVModel::SwitchOnOutcome::permissionRefused) {
        HintUtil::alertTwoOptions(
            window(), QStringLiteral("提示"), QStringLiteral("当前未获取到相册权限，请前往设置"),
            [] { platform::PermissionService::instance().openAppSettings(); }, QStringLiteral("确定"));
    } else if (outcome == AlbumBackupVModel::SwitchOnOutcome::needsFolder) {
        HintUtil::alertTwoOptions(
            window(), QStringLiteral("提示"), QStringLiteral("请先设置备份文件夹"),
            [self] {
                // This coroutine does not wait for the dialog's answer, so the folder choice runs
                // as a task of its own.
                if (self)
                    self->m_work.start(self->setBackupFolder(true));
            },
            QStringLiteral("确定"));
    }
    render();
}

// Waits first for the picker, then for the view model to take the choice. enableBackup is handed
// through to chooseFolder() unchanged.
QCoro::Task<> AlbumBackupPage::setBackupFolder(bool enableBackup)
{
    QPointer<AlbumBackupPage> self(this);
    const std::optional<QString> chosen = co_await FolderPicker::openBackUpFolderSelector(m_viewModel->folderName());
    if (!self)
        co_return;
    // The hint is for a newly picked smart-album folder: an empty result, or the folder already
    // set, shows none.
    if (chosen && m_viewModel->isSmartAlbumPath(*chosen) && chosen != m_viewModel->folder())
        showToast(QStringLiteral("智能相册文件夹只对图片备份"));
    // An empty choice is handed on too, so the view model decides what it means.
    co_await m_viewModel->chooseFolder(chosen, enableBackup);
    // The second wait can outlast the page just as the first can, hence the second check.
    if (self)
        render();
}
