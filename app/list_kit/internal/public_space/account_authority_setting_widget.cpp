/*
 * Builds the page that lists accounts with their right on one file or folder, the sheet for
 * changing a right, and the help dialog. The rows come from the controller found under the file's
 * path, and its signals make buildContentWithItems() build them all again. A tap on a row opens
 * the sheet; a tap on a right sends the update through the controller and closes the sheet when
 * the answer is in. Tap handlers hold weak pointers and copies, because pages, sheets and the
 * controller can end at different times.
 */
#include "list_kit/internal/public_space/account_authority_setting_widget.h"

#include "list_kit/page_mixins.h"
#include <widget/button/tap_area.h>
#include <auth/page/account_authority_controller.h>
#include <auth/page/account_page_parts.h>
#include <protocol/file_list_const/file_list_const.h>

#include <widget/appbar/common_text_app_bar.h>
#include <widget/dialog/dialog_route.h>
#include <widget/dialog/slide_up_panel_holder.h>
#include <widget/module_window.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Top to bottom order of the entries in the sheet. The help dialog does not use it and lists full,
// read, none.
const QList<AuthoritySettingType> kSheetOrder{AuthoritySettingType::read, AuthoritySettingType::full,
                                              AuthoritySettingType::none};

// QColor::name() gives the #rrggbb form that a style sheet accepts, for example #ff0000 for none.
QWidget *authorityDot(AuthoritySettingType type)
{
    auto *dot = new QWidget;
    dot->setFixedSize(8_w, 8_h);
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(colorWithType(type).name()));
    return dot;
}

// Closes the dialog that holds the widget. The route is looked up at the time of the tap, since it
// does not exist yet while the content is being built. A widget that is gone or has no route is
// ignored.
void popRouteOf(const QPointer<QWidget> &widget)
{
    if (widget)
        if (DialogRoute *route = DialogRoute::of(widget))
            route->pop();
}

// One paragraph of the help dialog. The dot is held at the top, 5 pixels down, so that it stays
// beside the first line of a text with several lines instead of moving to the middle.
QWidget *authorityTipItem(AuthoritySettingType type, const QString &text)
{
    auto *item = new QWidget;
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(33_w, 0, 33_w, 0);
    row->setSpacing(6_w);
    auto *dotBox = new QWidget;
    auto *dotColumn = new QVBoxLayout(dotBox);
    dotColumn->setContentsMargins(0, 5, 0, 0);
    dotColumn->addWidget(authorityDot(type));
    dotColumn->addStretch(1);
    row->addWidget(dotBox, 0, Qt::AlignTop);
    auto *label = new QLabel(text);
    WidgetStyle::TextStyle{14, 400, 0xFF999999}.apply(label);
    row->addWidget(label, 1, Qt::AlignTop);
    return item;
}

}  // namespace

QColor colorWithType(AuthoritySettingType type)
{
    return type == AuthoritySettingType::none ? QColor(0xFF, 0x00, 0x00) : QColor(0x5D, 0xCA, 0x70);
}

// The controller is looked up, not created, so it must be registered under the same intact path
// before the page is built. The path is read from m_file, which is declared before m_controller
// and therefore already holds the moved file.
AccountAuthoritySettingWidget::AccountAuthoritySettingWidget(NasFile file, QWidget *parent)
    : QWidget(parent)
    , m_file(std::move(file))
    , m_controller(AccountAuthorityController::find(m_file.intactPath().value_or(QString())))
{
    using namespace WidgetStyle;
    setObjectName(QStringLiteral("authoritySettingPage"));
    // A QWidget subclass paints a style sheet background only with this attribute. The id selector
    // in the sheet below keeps the colour from spreading to the children.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#authoritySettingPage{background:#F2F2F2;}"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(buildCommonTextAppBar(QStringLiteral("访问权限设置")));

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A folder named A reads 访问对象：「A」文件夹. An entry whose isFile is not set is worded as a folder.
    auto *line = new QLabel(QStringLiteral("访问对象：「") + m_file.name.value_or(QString()) + QStringLiteral("」") +
                            (m_file.isFile.value_or(false) ? QStringLiteral("文件") : QStringLiteral("文件夹")));
    line->setObjectName(QStringLiteral("authorityFolderLine"));
    TextStyle{14, 400, 0xFF8B909F}.apply(line);
    line->setContentsMargins(15_w, 6_w, 0, 6_w);
    line->setStyleSheet(QStringLiteral("background:#F2F2F2;"));
    column->addWidget(line);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list take the viewport's width and grow in height as rows are added; without it the
    // widget would stay at its own size.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("authorityList"));
    m_list->setStyleSheet(QStringLiteral("#authorityList{background:#F2F2F2;}"));
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(10_h);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);
    column->addWidget(buildBottomBar());
    page->addWidget(wrapWillPopScope(body), 1);

    // The page is the context object of both connections, so they end with it. Without a
    // controller nothing is connected and the list stays empty.
    if (m_controller) {
        connect(m_controller, &AccountAuthorityController::changed, this, [this] { buildContentWithItems(); });
        connect(m_controller, &AccountAuthorityController::authorityFetched, this, [this] { buildContentWithItems(); });
    }
    // The controller may hold accounts already, in which case no signal would come to show them.
    // m_rows has to exist by now.
    buildContentWithItems();
}

// Null when none was registered for the path, and also once the controller has been destroyed.
AccountAuthorityController *AccountAuthoritySettingWidget::controller() const
{
    return m_controller;
}

// Throws all rows away and builds them from the controller's present accounts, so no row has to be
// matched with its earlier self.
void AccountAuthoritySettingWidget::buildContentWithItems()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Layout items without a widget, such as the closing stretch, have only the item itself to
        // free.
        if (QWidget *w = item->widget()) {
            // deleteLater() acts when control is back in the event loop. Until then the old row
            // would still be seen under the new ones, so it is hidden at once.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QList<Account> accounts = m_controller ? m_controller->accounts() : QList<Account>{};
    for (int i = 0; i < accounts.size(); ++i) m_rows->addWidget(buildListItem(accounts.at(i), i));
    // Takes up the spare height, which keeps a few rows together at the top.
    m_rows->addStretch(1);
}

// The index serves only the object name; the tap handler works with the account itself, so a
// changed order cannot lead it to the wrong one.
QWidget *AccountAuthoritySettingWidget::buildListItem(const Account &account, int index)
{
    using namespace WidgetStyle;
    auto *row = new TapArea;
    row->setObjectName(QStringLiteral("authorityAccount%1").arg(index));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("background:white;"));
    row->setFixedHeight(70_w);
    row->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(15_w, 0, 15_w, 0);
    layout->setSpacing(10_w);
    QLabel *picture = AccountPageParts::avatar(account.avatarURL(), 36_w, nullptr);
    layout->addWidget(picture);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    // Without a remark name this line stays blank; the account name is shown below it in any case.
    auto *name = new QLabel(account.remarkName.value_or(QString()));
    name->setObjectName(QStringLiteral("authorityAccountName"));
    TextStyle{16, 400, 0xFF222222}.apply(name);
    auto *mobile = new QLabel(account.accountName);
    TextStyle{12, 400, 0xFFAFB3BF}.apply(mobile);
    texts->addStretch(1);
    texts->addWidget(name);
    texts->addWidget(mobile);
    texts->addStretch(1);
    layout->addLayout(texts, 1);
    auto *tail = new QWidget;
    // The same width in all rows, with the stretch in front, lines the rights and arrows up along
    // the right edge however long the names are.
    tail->setFixedWidth(100_w);
    auto *tailRow = new QHBoxLayout(tail);
    tailRow->setContentsMargins(0, 0, 0, 0);
    tailRow->setSpacing(0);
    tailRow->addStretch(1);
    const AuthoritySettingType type =
        m_controller ? m_controller->typeWithAccount(account) : AuthoritySettingType::full;
    tailRow->addWidget(authorityDot(type), 0, Qt::AlignVCenter);
    tailRow->addSpacing(6_w);
    auto *label = new QLabel(m_controller ? m_controller->textWithAccount(account) : authorityLabel(type));
    label->setObjectName(QStringLiteral("authorityAccountRight"));
    TextStyle{14, 400, 0xFF222222}.apply(label);
    tailRow->addWidget(label);
    tailRow->addSpacing(10_w);
    tailRow->addWidget(AccountPageParts::chevron(nullptr));
    layout->addWidget(tail);
    // The account is captured as a copy because the row outlives the list it was read from, and
    // the page as a weak pointer because a tap may come after it is gone.
    QPointer<AccountAuthoritySettingWidget> self(this);
    row->onTap = [self, account] {
        if (self)
            self->showAuthoritySettingDialog(account);
    };
    return row;
}

// Opens the sheet with one entry per right for this account. Returns null, and emits nothing, when
// the route could not be opened; otherwise dialogOpened() carries the same route that is returned.
DialogRoute *AccountAuthoritySettingWidget::showAuthoritySettingDialog(const Account &account)
{
    using namespace WidgetStyle;
    QWidget *window = ModuleWindow::get();
    // The holder gets the size of the whole window and the panel is placed inside it. Without a
    // window it keeps its own size.
    auto *holder = new SlideUpPanelHolder;
    if (window)
        holder->setFixedSize(window->size());
    auto *panel = new QWidget(holder);
    panel->setObjectName(QStringLiteral("authoritySheet"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(
        QStringLiteral("#authoritySheet{background:white;border-top-left-radius:%1px;border-top-right-radius:%1px;}")
            .arg(15_r));
    holder->setPanel(panel);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 21_h);
    column->setSpacing(0);

    auto *header = new QWidget;
    header->setFixedHeight(70_h);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 0, 20, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *title = new QLabel(QStringLiteral("访问权限设置"));
    TextStyle{16, 400, 0xFF222222}.apply(title);
    auto *who = new QLabel(account.remarkName.value_or(QString()));
    TextStyle{12, 400, 0xFFAFB3BF}.apply(who);
    texts->addStretch(1);
    texts->addWidget(title);
    texts->addWidget(who);
    texts->addStretch(1);
    headerRow->addLayout(texts, 1);
    auto *close = new TapArea;
    close->setObjectName(QStringLiteral("authoritySheetClose"));
    // The tap area reaches 21 pixels above the picture. If 20_w comes to 20, it is 20x41 with the
    // picture in the lower 20x20.
    close->setFixedSize(20_w, 20_w + 21);
    auto *closeImage = new QLabel(close);
    closeImage->setGeometry(0, 21, 20_w, 20_w);
    closeImage->setPixmap(
        PackageAssetImage(QStringLiteral("assets/images/public_space/ic_file_close.png")).pixmap(QSize(20_w, 20_w)));
    // Without this the label would be the target of the click instead of the TapArea below it.
    closeImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<QWidget> guard(panel);
    close->onTap = [guard] { popRouteOf(guard); };
    headerRow->addWidget(close, 0, Qt::AlignTop);
    column->addWidget(header);
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
    column->addWidget(divider);
    for (AuthoritySettingType type : kSheetOrder) column->addWidget(buildAuthoritySettingItem(account, type));

    DialogRoute *route = FileListBottomMx::openMenuPanel(holder, window);
    // The signal is for dialogs that are really open, so a failed open leaves before it.
    if (!route)
        return nullptr;
    emit dialogOpened(route);
    return route;
}

// One right in the sheet. The tick is set once from the controller while the entry is built; the
// controller's signals rebuild the page's rows, not an open sheet.
QWidget *AccountAuthoritySettingWidget::buildAuthoritySettingItem(const Account &account, AuthoritySettingType type)
{
    using namespace WidgetStyle;
    auto *item = new TapArea;
    item->setObjectName(QStringLiteral("authorityOption") + authorityMask(type));
    item->setFixedHeight(52);
    item->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(0);
    row->addWidget(authorityDot(type), 0, Qt::AlignVCenter);
    row->addSpacing(15);
    auto *label = new QLabel(authorityLabel(type));
    TextStyle{16, 400, 0xFF333333}.apply(label);
    row->addWidget(label, 1);
    auto *tick = new QLabel;
    tick->setObjectName(QStringLiteral("authorityTick"));
    tick->setFixedSize(18_w, 18_h);
    tick->setPixmap(
        PackageAssetImage(QStringLiteral("assets/images/file/ic_file_select.png")).pixmap(QSize(18_w, 18_h)));
    tick->setVisible(m_controller && m_controller->selectWithAccount(account, type));
    row->addWidget(tick);
    // Held weakly because the sheet may outlast the controller. A tap then has nothing to update
    // and just closes the sheet.
    QPointer<AccountAuthorityController> controller = m_controller;
    QPointer<QWidget> guard(item);
    item->onTap = [controller, guard, account, type] {
        if (!controller) {
            popRouteOf(guard);
            return;
        }
        // The sheet stays while the request runs and closes whatever it answers.
        WindowMx::showLoading();
        // The overlay is shown before the request starts, so that even an immediate answer finds
        // it there to hide. The continuation captures only the weak guard and not the page, which
        // may be gone when the answer comes.
        unownedStart(controller->updateAccountAuthorityType(account, type).then([guard](AuthorityUpdate update) {
            WindowMx::hideLoading();
            // An empty text means there is nothing to report; otherwise it is shown as a toast
            // before the sheet closes.
            const QString failure = authorityUpdateText(update);
            if (!failure.isEmpty())
                showToast(failure);
            popRouteOf(guard);
        }));
    };
    return item;
}

// The stretches at both ends centre the picture and its caption. Only the picture opens the help;
// the caption has no tap handler.
QWidget *AccountAuthoritySettingWidget::buildBottomBar()
{
    auto *bar = new QWidget;
    bar->setFixedHeight(60_h);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(30_w, 10_h, 30_w, 10_h);
    row->setSpacing(6_w);
    row->addStretch(1);
    auto *tip = new TapArea;
    tip->setObjectName(QStringLiteral("authorityTip"));
    tip->setFixedSize(14_w, 14_h);
    tip->setCursor(Qt::PointingHandCursor);
    auto *image = new QLabel(tip);
    image->setGeometry(0, 0, 14_w, 14_h);
    image->setPixmap(
        PackageAssetImage(QStringLiteral("assets/images/public_space/ic_authority_tip.png")).pixmap(QSize(14_w, 14_h)));
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<AccountAuthoritySettingWidget> self(this);
    tip->onTap = [self] {
        if (self)
            self->showAuthorityTip();
    };
    row->addWidget(tip);
    auto *text = new QLabel(QStringLiteral("权限说明"));
    WidgetStyle::TextStyle{12, 400, 0xFF999999}.apply(text);
    row->addWidget(text);
    row->addStretch(1);
    return bar;
}

// Explains the three rights. Returns null without emitting dialogOpened() if the route could not
// be opened.
DialogRoute *AccountAuthoritySettingWidget::showAuthorityTip()
{
    using namespace WidgetStyle;
    QWidget *window = ModuleWindow::get();
    auto *dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("authorityTipDialog"));
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(QStringLiteral("#authorityTipDialog{background:white;border-radius:%1px;}").arg(10_r));
    // Leaves 48_w free on each side: a window 375 wide with 48_w equal to 48 gives 279. Without a
    // window the design width takes its place.
    const int width = (window ? window->width() : kit::ScreenUtil::kDesignSize.width()) - 2 * 48_w;
    dialog->setFixedWidth(width);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 16_h, 0, 0);
    column->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("权限说明"));
    TextStyle{18, 700, 0xFF222222}.apply(title);
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(33_h, 0, 33_h, 0);
    column->addWidget(title);
    column->addSpacing(12_h);
    // The lines are broken by hand, as the labels have no word wrap. A change to the wording, font
    // size or dialog width means placing the breaks anew.
    column->addWidget(authorityTipItem(
        AuthoritySettingType::full,
        QStringLiteral("读写权限：表示用户可以查看文\n件，及对文件进行下载、移动、\n重命名、删除等操作；")));
    column->addSpacing(20_h);
    column->addWidget(
        authorityTipItem(AuthoritySettingType::read, QStringLiteral("只读权限：表示用户只可以查看\n文件；")));
    column->addSpacing(20_h);
    column->addWidget(
        authorityTipItem(AuthoritySettingType::none, QStringLiteral("无权限：表示用户无法对文件\n进行任何操作；")));
    column->addSpacing(20_h);
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
    column->addWidget(divider);
    auto *ok = new TapArea;
    ok->setObjectName(QStringLiteral("authorityTipOk"));
    ok->setFixedHeight(40_h);
    ok->setCursor(Qt::PointingHandCursor);
    auto *okRow = new QHBoxLayout(ok);
    okRow->setContentsMargins(0, 0, 0, 0);
    auto *okText = new QLabel(QStringLiteral("知道了"));
    TextStyle{14, 700, 0xFF109DFF}.apply(okText);
    okText->setAttribute(Qt::WA_TransparentForMouseEvents);
    okRow->addWidget(okText, 0, Qt::AlignCenter);
    QPointer<QWidget> guard(dialog);
    ok->onTap = [guard] { popRouteOf(guard); };
    column->addWidget(ok);
    DialogRoute *route = DialogRoute::open(dialog, DialogRoute::Options{}, window);
    if (route)
        emit dialogOpened(route);
    return route;
}
