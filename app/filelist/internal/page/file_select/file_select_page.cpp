/*
 * Lets the user walk through remote folders and pick a target folder, a backup folder or a set of
 * images, depending on the bundle's action. The view model holds the current folder and the picks;
 * its changed signal drives rebuild(), which refreshes the bars and the list. Taps are recognised
 * in an event filter on the list's viewport and go through tapRow() to a pick or to openEntry().
 * The bottom button runs confirm(), which moves, uploads or saves by action. Most results leave
 * through finish(), which works once; the slow steps are coroutines that check that the page still
 * exists after waiting.
 */
#include "filelist/internal/page/file_select/file_select_page.h"

#include "filelist/internal/page/file_select/file_select_item_delegate.h"
#include <list_kit/file_transfers.h>
#include <list_kit/page_mixins.h>
#include <list_kit/list_rows.h>
#include "filelist/route_page_mx.h"

#include <ai_shade/ai_shade_photo_controller.h>
#include <auth/page/account_authority_controller.h>
#include <core/config/config.h>
#include <core/generated/l10n.h>
#include <core/logger/log.h>
#include <http/file/file_property.h>
#include <login/repository/auth_repository.h>
#include <login/repository/login_account_flags.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_op_outcome.h>
#include <vmodel/file_select_notifier.h>
#include <widget/dialog/common_alert_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/page/common_auto_ellipsize_text.h>
#include <widget/page/common_empty_widget.h>
#include <widget/refresh/common_refresh_widget.h>
#include <widget/refresh/pull_to_refresh_view.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr quint32 kBlue = 0xFF109DFF;
constexpr quint32 kDark = 0xFF222222;
constexpr quint32 kGrey = 0xFF999999;
const QString kRoute = QStringLiteral("/file/selector");

// Adding 0.5 before the cast rounds to the nearest whole size: 16.6 becomes 17 and 16.4 becomes
// 16.
QFont spFont(int sp, int weight = 400)
{
    return WidgetStyle::makeFont(int(kit::ScreenUtil::sp(sp) + 0.5), weight);
}

// Sets the text colour through the palette, for the three roles that labels, buttons and text
// views draw with, and leaves the style sheet alone.
void paint(QWidget *widget, quint32 color)
{
    QPalette pal = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        pal.setColor(role, WidgetStyle::argb(color));
    widget->setPalette(pal);
}

QPushButton *textButton(const QString &text, const char *name, QFont f, quint32 color, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setFont(f);
    button->setCursor(Qt::PointingHandCursor);
    // QColor::name() gives #rrggbb without alpha, so a translucent colour would turn opaque here.
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;}")
                              .arg(WidgetStyle::argb(color).name()));
    return button;
}

}  // namespace

// Holds the folder level counter behind increase(), decrease() and levelCount().
struct FileSelectPage::Levels
{
    RoutePageMx mx;
};

// The view model comes first because the delegate and the list are built on it, and rebuild()
// comes last because it uses the bars' widgets.
FileSelectPage::FileSelectPage(LoginState *login, FileSelectBundle bundle, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_bundle(std::move(bundle)), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("fileSelectPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    const FileSelectAction action = m_bundle.action;
    m_viewModel = new FileSelectNotifier(login, action, onlyImage(m_bundle.data), m_bundle.directory, this);
    m_viewModel->setAccountSource(accountFlagsSourceOf(login));
    // The type inside m_bundle.data follows the action: the moved files here, ImageSelectOpts for
    // picking images, a folder name for backup and platform files for upload. QVariant::value()
    // gives a default-made value on a mismatch, so a wrong pairing shows up as an empty list or
    // default options, not as an error.
    if (action == FileSelectAction::movement)
        m_viewModel->excludeMovedFolders(m_bundle.data.value<QList<NasFile>>());
    if (action == FileSelectAction::imageSelect)
        m_viewModel->setMaxLimit(m_bundle.data.value<ImageSelectOpts>().maxLimit);
    m_levels = std::make_unique<Levels>(Levels{RoutePageMx(kRoute, m_hooks.reportLevels)});

    // Only backup mode has a folder to grey out; the others pass an empty name, which greys
    // nothing.
    const QString grey = action == FileSelectAction::backup ? m_bundle.data.toString() : QString();
    m_delegate = new FileSelectItemDelegate(m_viewModel, grey, this);
    CommonRefreshOptions options;
    if (action != FileSelectAction::imageSelect) {
        options.stickBuilder = [](QWidget *context) {
            auto *header = new QWidget(context);
            header->setAutoFillBackground(true);
            QPalette p = header->palette();
            p.setColor(QPalette::Window, Qt::white);
            header->setPalette(p);
            auto *row = new QHBoxLayout(header);
            row->setContentsMargins(15_w, 0, 0, 0);
            auto *label = new QLabel(QStringLiteral("选择目标文件夹："), header);
            label->setFont(spFont(14, 700));
            paint(label, kGrey);
            row->addWidget(label);
            return header;
        };
    }
    // Supplies a view only for an empty folder while choosing folders. The action is captured by
    // value, so the builder does not depend on this constructor's locals.
    options.stateBuilder = [action](QWidget *context, RefreshState state) -> QWidget * {
        if (state != RefreshState::empty || action == FileSelectAction::imageSelect)
            return nullptr;
        return new CommonEmptyWidget(QStringLiteral("没有子文件夹了哦～"),
                                     QStringLiteral("assets/images/ic_folder_empty.png"), std::nullopt, nullptr,
                                     std::nullopt, context);
    };
    m_refresh = new CommonRefreshWidget(m_viewModel, m_delegate, options, this);
    // Mouse events of a list view arrive at its viewport, so the filter has to sit there and not
    // on the list itself.
    m_refresh->listView()->viewport()->installEventFilter(this);
    // A press that became a drag (a scroll or a pull) taps nothing when the finger lifts.
    connect(m_refresh->pullView(), &PullToRefreshView::dragStarted, this, [this] { m_pressedRow = -1; });
    m_delegate->thumbnails()->watch(m_refresh->listView());
    // The delegate paints thumbnails straight from RowThumbnails, so a finished load needs a
    // repaint to appear. qOverload picks the update() without arguments.
    connect(m_delegate->thumbnails(), &RowThumbnails::loaded, m_refresh->listView()->viewport(),
            qOverload<>(&QWidget::update));
    m_refresh->listView()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildAppBar());
    layout->addWidget(m_refresh, 1);
    // One of two bars at most: backup mode gets neither, which leaves m_location and m_counter
    // null. Outside image picking m_counter stays null, and in image picking m_location does.
    if (action == FileSelectAction::imageSelect)
        layout->addWidget(buildImageBar());
    else if (action != FileSelectAction::backup)
        layout->addWidget(buildBottomPanel());

    // The direct call fills the title and the bars for the starting folder without waiting for a
    // first change.
    connect(m_viewModel, &FileBaseVModel::changed, this, &FileSelectPage::rebuild);
    rebuild();
}

// Child widgets are deleted by the QWidget destructor, after this class's own part is gone. The
// filter is taken off while m_refresh can still be used.
FileSelectPage::~FileSelectPage()
{
    m_refresh->listView()->viewport()->removeEventFilter(this);
}

// The empty text belongs to the actions whose page has no bottom panel.
QString FileSelectPage::bottomText(FileSelectAction action)
{
    switch (action) {
        case FileSelectAction::aiShade:
            return QStringLiteral("确定保存");
        case FileSelectAction::upload:
            return QStringLiteral("确定");
        case FileSelectAction::movement:
            return QStringLiteral("移动");
        default:
            return {};
    }
}

// True when the bundle's files are all images by name. A file whose type can't be told makes it
// false, an empty list gives true, and data that is neither of the two list types gives false.
bool FileSelectPage::onlyImage(const QVariant &data)
{
    const auto isImage = [](const std::optional<QString> &name) {
        const std::optional<FileType> type = FileProperty::getFileType(name);
        return type && type->type == MediaType::image;
    };
    if (data.userType() == qMetaTypeId<QList<platform::PlatformFile>>()) {
        const auto files = data.value<QList<platform::PlatformFile>>();
        return std::all_of(files.cbegin(), files.cend(), [&](const auto &f) { return isImage(f.name); });
    }
    if (data.userType() == qMetaTypeId<QList<NasFile>>()) {
        const auto files = data.value<QList<NasFile>>();
        return std::all_of(files.cbegin(), files.cend(), [&](const NasFile &f) { return isImage(f.name); });
    }
    return false;
}

int FileSelectPage::levelCount() const
{
    return m_levels->mx.count();
}

// Lays out leading area, title and trailing area. The trailing one has the normal width of the
// leading one, which keeps a centred title in the middle of the bar; image picking has no cancel
// button here and fills the place with a blank.
QWidget *FileSelectPage::buildAppBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("selectAppBar"));
    bar->setFixedHeight(fileLayoutSizes().toolbarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_leading = new QWidget(bar);
    auto *leadingRow = new QHBoxLayout(m_leading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    m_back = new QToolButton(m_leading);
    m_back->setObjectName(QStringLiteral("selectBackButton"));
    m_back->setAutoRaise(true);
    m_back->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
    m_back->setIconSize(QSize(18_w, 18_w));
    m_back->setIcon(QIcon(PackageAssetImage(QStringLiteral("assets/images/ic_appbar_back.png"))
                              .pixmap(QSize(18_w, 18_w), Qt::KeepAspectRatio, devicePixelRatioF())));
    // The button is larger than its icon to widen the tap area: at a scale of 1 it is 43 by 38
    // around an 18 by 18 icon.
    m_back->setFixedSize(15_w + 18_w + 10_w, 10_h + 18_w + 10_h);
    leadingRow->addWidget(m_back, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // A plain slot can't co_await, so the coroutine is handed to m_work; the click returns while
    // the folder change is still running.
    connect(m_back, &QToolButton::clicked, this, [this] { m_work.start(leaveFolder()); });
    row->addWidget(m_leading);

    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("selectTitle"));
    // rebuild() cuts the title against this maximum, so the limit must be set before the first
    // call.
    m_title->setMaximumWidth(int(kit::ScreenUtil::screenSize().width() * 0.7));
    paint(m_title, kDark);
    row->addWidget(m_title, 1);

    const int actionWidth = fileLayoutSizes().toolbarLeadingWidth;
    if (m_bundle.action == FileSelectAction::imageSelect) {
        auto *gap = new QWidget(bar);
        gap->setFixedWidth(actionWidth);
        row->addWidget(gap);
    } else {
        QPushButton *cancel = textButton(QStringLiteral("取消"), "selectCancelButton", spFont(16, 700), kBlue, bar);
        cancel->setFixedWidth(actionWidth);
        connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
        row->addWidget(cancel);
    }
    return bar;
}

// Builds the target path line and the confirm button, for the actions that end with an explicit
// confirmation. The path stays empty until rebuild() fills it.
QWidget *FileSelectPage::buildBottomPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("selectBottomPanel"));
    panel->setMinimumHeight(46_h);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *divider = new QWidget(panel);
    // At small scales 1_h can come out as 0, which would make the line vanish.
    divider->setFixedHeight(std::max(1, 1_h));
    divider->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
    column->addWidget(divider);

    auto *body = new QWidget(panel);
    auto *inner = new QVBoxLayout(body);
    inner->setContentsMargins(15_w, 10_h, 15_w, 0);
    inner->setSpacing(2_h);
    auto *locationRow = new QHBoxLayout();
    locationRow->setSpacing(0);
    auto *label = new QLabel(QStringLiteral("选择目标文件夹："), body);
    label->setFont(spFont(11));
    paint(label, kGrey);
    locationRow->addWidget(label);
    m_location = new CommonAutoEllipsizeText({}, spFont(11), body);
    m_location->setObjectName(QStringLiteral("selectLocation"));
    locationRow->addWidget(m_location, 1);
    inner->addLayout(locationRow);

    auto *confirmButton = new QPushButton(bottomText(m_bundle.action), body);
    confirmButton->setObjectName(QStringLiteral("selectConfirmButton"));
    confirmButton->setFont(spFont(16, 700));
    confirmButton->setFixedHeight(40_h);
    confirmButton->setCursor(Qt::PointingHandCursor);
    confirmButton->setStyleSheet(
        QStringLiteral("QPushButton{border:none;border-radius:%1px;background:#109DFF;color:white;}").arg(4_r));
    connect(confirmButton, &QPushButton::clicked, this, [this] { m_work.start(confirm()); });
    inner->addWidget(confirmButton);
    column->addWidget(body);
    return panel;
}

// Builds the bar for picking images: cancel, the counter and the button that hands back the picks.
QWidget *FileSelectPage::buildImageBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("selectImageBar"));
    bar->setFixedHeight(fileLayoutSizes().toolbarHeight + 10_h);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(15_w, 0, 15_w, 10_h);
    row->setSpacing(0);
    // Both buttons get the same width, so the counter between them stays centred. On a 360 wide
    // screen each is 72 wide and the counter at most 180.
    const int side = int(kit::ScreenUtil::screenSize().width() * 0.2);
    QPushButton *cancel = textButton(QStringLiteral("取消"), "imageCancelButton", spFont(16), kBlue, bar);
    cancel->setFixedWidth(side);
    cancel->setStyleSheet(cancel->styleSheet() + QStringLiteral("QPushButton{text-align:left;}"));
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    m_counter = new QLabel(bar);
    m_counter->setObjectName(QStringLiteral("imageCounter"));
    m_counter->setFont(spFont(16));
    m_counter->setAlignment(Qt::AlignCenter);
    m_counter->setMaximumWidth(kit::ScreenUtil::screenSize().width() / 2);
    paint(m_counter, kDark);
    QPushButton *print = textButton(QStringLiteral("云冲印"), "imagePrintButton", spFont(16, 600), kBlue, bar);
    print->setFixedWidth(side);
    print->setStyleSheet(print->styleSheet() + QStringLiteral("QPushButton{text-align:right;}"));
    // The picks are read at the moment of the click, not when the bar is built. The result is
    // whatever is selected then, possibly nothing.
    connect(print, &QPushButton::clicked, this, [this] { finish(QVariant::fromValue(m_viewModel->selectedImages())); });
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(m_counter);
    row->addStretch(1);
    row->addWidget(print);
    return bar;
}

// Backup keeps one fixed title at every level; the other actions name the current folder. Upload
// and move wrap the name in a phrase, while picking images shows it bare.
QString FileSelectPage::titleText() const
{
    if (m_bundle.action == FileSelectAction::backup)
        return QStringLiteral("备份文件夹选择");
    const FileHierarchyNode *node = m_viewModel->currentNode();
    // The root, or a missing node, is shown under the product name; deeper folders show only the
    // last segment of their path.
    const QString name = m_viewModel->isRoot() || !node ? Config::productName() : lastDirSegment(node->title);
    switch (m_bundle.action) {
        case FileSelectAction::upload:
        case FileSelectAction::aiShade:
            return QStringLiteral("上传到「") + name + QStringLiteral("」");
        case FileSelectAction::movement:
            return QStringLiteral("移动到「") + name + QStringLiteral("」");
        default:
            return name;
    }
}

// The sign of the limit selects the wording. With a limit of 9, no picks ask for 9 photos and 3
// picks show 3/9; with a negative limit, 3 picks show just the number 3. A limit of 0, or a
// negative one without picks, falls through to the general prompt.
QString FileSelectPage::counterText() const
{
    const int limit = m_viewModel->maxLimit();
    const int count = m_viewModel->selectCount();
    if (limit > 0) {
        return count == 0 ? QStringLiteral("请选择%1张照片").arg(limit) : QStringLiteral("%1/%2").arg(count).arg(limit);
    }
    if (limit < 0 && count > 0)
        return QStringLiteral("已选择%1张照片").arg(count);
    return QStringLiteral("请选择照片");
}

// Joins the product name and the node's title, then strips every trailing slash. A title of /a/b/
// gives the product name followed by /a/b, and a title of / leaves the product name alone.
QString FileSelectPage::locationText() const
{
    const FileHierarchyNode *node = m_viewModel->currentNode();
    QString text = Config::productName() + (node ? node->title.value_or(QString()) : QString());
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

// Brings the parts that depend on the folder and the picks up to date. It runs on each change of
// the view model, so it only sets values on existing widgets and creates none.
void FileSelectPage::rebuild()
{
    const bool root = m_viewModel->isRoot();
    const FileSelectAction action = m_bundle.action;
    m_back->setVisible(!root && action != FileSelectAction::backup);
    // At the root of image picking there is no back button, so the title becomes larger and moves
    // to the left edge; the leading area shrinks to 0 to make room.
    const bool leftTitle = root && action == FileSelectAction::imageSelect;
    m_leading->setFixedWidth(leftTitle ? 0 : fileLayoutSizes().toolbarLeadingWidth);
    m_title->setFont(spFont(leftTitle ? 20 : 18, 700));
    m_title->setAlignment(leftTitle ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    m_title->setContentsMargins(leftTitle ? 15_w : 0, 0, 0, 0);
    const QString title = titleText();
    // The text is cut for the label's maximum width and not its current one, which may not be
    // known before the first layout. The tooltip keeps the full title.
    m_title->setText(QFontMetrics(m_title->font()).elidedText(title, Qt::ElideRight, m_title->maximumWidth()));
    m_title->setToolTip(title);
    if (m_location) {
        const QString text = locationText();
        // Splits after the last slash to set off the current folder in black from its grey
        // parents: X/a/b has its last slash at 3 and becomes X/a/ and b. Without a slash the whole
        // text is black.
        const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
        QList<TextSpan> spans;
        if (slash < 0) {
            spans << TextSpan{text, spFont(11), WidgetStyle::argb(0xFF000000)};
        } else {
            spans << TextSpan{text.left(slash + 1), spFont(11), WidgetStyle::argb(kGrey)}
                  << TextSpan{text.mid(slash + 1), spFont(11), WidgetStyle::argb(0xFF000000)};
        }
        m_location->setTextSpans(spans);
    }
    if (m_counter)
        m_counter->setText(counterText());
    // The list rebuilds with the model; a state other than loading takes the overlay away.
    if (m_viewModel->state() != RefreshState::init)
        m_refresh->updateState();
    // Tint and check marks are read from the view model while painting, so a changed pick becomes
    // visible only through a repaint.
    m_refresh->listView()->viewport()->update();
}

// Closes the picker with a result; an invalid one stands for cancelling. The flag is set before
// the signal, so a second click or a slot that calls back in can't report twice.
void FileSelectPage::finish(const QVariant &result)
{
    if (m_finished)
        return;
    m_finished = true;
    // A slot of finished() may delete the page, so it is tracked and checked before this is used
    // again.
    QPointer<FileSelectPage> self(this);
    emit finished(result);
    if (!self)
        return;
    kit::Navigator *navigator = kit::Navigator::of(this);
    // Pops only when this page is on top; otherwise the pop would remove some other page.
    if (navigator && navigator->currentWidget() == this)
        navigator->pop(result);
}

void FileSelectPage::showLoading()
{
    CustomLoading::show();
}

// Counts one folder level down after openEntry() has entered a folder; leaveFolder() calls the
// counterpart.
void FileSelectPage::increase()
{
    m_levels->mx.increase();
}

void FileSelectPage::decrease()
{
    m_levels->mx.decrease();
}

bool FileSelectPage::isSelected(const NasFile &file) const
{
    return m_viewModel->isSelected(file);
}

int FileSelectPage::selectCount() const
{
    return m_viewModel->selectCount();
}

int FileSelectPage::maxLimit() const
{
    return m_viewModel->maxLimit();
}

// True only if the image was really added. Reaching the limit also tells the user so; another
// refusal just returns false.
bool FileSelectPage::appendImage(const NasFile &file)
{
    const ImagePick pick = m_viewModel->pickImage(file);
    if (pick == ImagePick::limitReached)
        showToast(QStringLiteral("最多只能选择") + QString::number(m_viewModel->maxLimit()) + QStringLiteral("张图片"));
    return pick == ImagePick::added;
}

bool FileSelectPage::removeImage(const NasFile &file)
{
    return m_viewModel->removeImage(file);
}

std::function<void()> FileSelectPage::addChangeListener(std::function<void()> listener)
{
    return m_viewModel->addChangeListener(std::move(listener));
}

// Tells whether the page itself may close. Below the root it starts going one folder up and
// returns false at once, before that step has finished.
bool FileSelectPage::handleWindowPop()
{
    if (m_viewModel->directory() != kRootDir) {
        m_work.start(leaveFolder());
        return false;
    }
    return true;
}

// Goes one folder up. The answer of handleWindowPop() is dropped, so at the root this call leaves
// the page as it is.
void FileSelectPage::execPop()
{
    filePrint(QStringLiteral("exec select page pop ~"));
    handleWindowPop();
}

// Sorts a tap in a fixed order: the check box toggles the pick, a grey row does nothing, and the
// rest of the row opens the entry. The position is in viewport coordinates, as visualRect() is.
void FileSelectPage::tapRow(int row, const QPoint &pos)
{
    const FileHierarchyNode *node = m_viewModel->currentNode();
    if (!node || row < 0 || row >= node->items.size())
        return;
    // A copy instead of a reference into node->items, so it stays valid if picking or opening
    // changes the node's items.
    const NasFile file = node->items.at(row).item;
    const QRect rowRect = m_refresh->listView()->visualRect(m_refresh->listView()->model()->index(row, 0));
    if (m_delegate->checkBoxRect(rowRect, file).contains(pos)) {
        if (m_viewModel->isSelected(file))
            removeImage(file);
        else
            appendImage(file);
        return;
    }
    if (m_delegate->isGrey(file))
        return;
    m_work.start(openEntry(file));
}

// Turns a press and a release into a tap. Both must be the left button on the same row, and
// dragStarted clears the remembered row in between, so scrolling or pulling opens nothing.
bool FileSelectPage::eventFilter(QObject *watched, QEvent *event)
{
    QListView *list = m_refresh ? m_refresh->listView() : nullptr;
    if (!list || watched != list->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // indexAt() gives an invalid index with row -1 over empty space, which is the same value
        // as no pressed row.
        if (mouse->button() == Qt::LeftButton)
            m_pressedRow = list->indexAt(mouse->position().toPoint()).row();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const int row = m_pressedRow;
        // Cleared on every release, whatever the outcome, so an old press can't pair with a later
        // release.
        m_pressedRow = -1;
        const QPoint pos = mouse->position().toPoint();
        if (mouse->button() == Qt::LeftButton && row >= 0 && list->indexAt(pos).row() == row) {
            // The release is consumed after a tap and does not reach the list view; presses and
            // other releases go on as usual.
            tapRow(row, pos);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The file is taken by value because it is still needed after the first suspension, when a
// reference to the caller's local would be gone. Rights are checked first, then the view model
// decides what a tap on this entry means.
QCoro::Task<> FileSelectPage::openEntry(NasFile file)
{
    // Becomes null if the page is deleted during a wait; it has to be tested after each co_await
    // before members are used.
    QPointer<FileSelectPage> self(this);
    if (m_viewModel->isPublicSapceRoot()) {
        // Rights are given per folder of the shared-space root, so the entry's own rights decide;
        // the controller lives with the page and answers later checks of the same entry too.
        const QString entryPath = file.intactPath().value_or(QString());
        AccountAuthorityController *authority = AccountAuthorityController::put(entryPath, this, m_viewModel->login());
        const AuthorityCheck check = co_await authority->checkEntryAuthority(file);
        if (!self)
            co_return;
        if (check != AuthorityCheck::allowed) {
            showToast(authorityDeniedText(check));
            co_return;
        }
    }
    // The first three cases end here. Only enterFolder goes on to the code below the switch.
    switch (m_viewModel->entryAction(file)) {
        case PickerEntryAction::previewImage:
            previewImage(file);
            co_return;
        case PickerEntryAction::chooseFolder:
            // The chosen folder's full path is the result, the same kind of value that confirm()
            // returns for a move.
            finish(file.intactPath().value_or(QString()));
            co_return;
        case PickerEntryAction::refuseSmartAlbumMove:
            showToast(QStringLiteral("智能相册目录仅支持图片类型的文件移动"));
            co_return;
        case PickerEntryAction::enterFolder:
            break;
    }
    const QString target = file.intactPath().value_or(QString());
    // Entering only switches the folder; its content is loaded by the refresh further down, and
    // only on success. A failure leaves the level count unchanged and shows the reason.
    const DirEnterResult result = co_await m_viewModel->enter2Directory(target);
    if (!self)
        co_return;
    switch (result.code) {
        case DirEnterCode::entered:
            increase();
            showLoading();
            // Nothing of the page is used after this wait, so no further check of self is needed.
            co_await m_viewModel->doRefresh(true);
            break;
        default:
            FilePageEx::showDirEnterFailure(result.code, locale());
            break;
    }
}

// Opens the gallery on the tapped file together with its neighbours. Folders are left out, so the
// index counts files and not rows: with two folders followed by a.jpg and b.jpg, a tap on b.jpg in
// row 3 gives index 1.
void FileSelectPage::previewImage(const NasFile &file)
{
    QList<NasFile> images;
    int index = 0;
    for (const SelectItem<NasFile> &entry : m_viewModel->currentNode()->items) {
        if (entry.item.isFile != true)
            continue;
        // Taken before the append below, so the current size is the position this file is about to
        // get.
        if (entry.item.intactPath() == file.intactPath())
            index = int(images.size());
        images << entry.item;
    }
    // The page passes itself along as selector, stored as a QObject pointer, next to the list and
    // the start index.
    QVariantMap arguments{{QStringLiteral("index"), index},
                          {QStringLiteral("list"), QVariant::fromValue(images)},
                          {QStringLiteral("selector"), QVariant::fromValue<QObject *>(this)}};
    if (kit::Navigator *navigator = kit::Navigator::of(this))
        navigator->pushNamed(QStringLiteral("/preview/photo/gallery"), arguments);
}

// Goes one folder up and reloads the list if the view model did move. Used by the back button and
// by handleWindowPop().
QCoro::Task<> FileSelectPage::leaveFolder()
{
    QPointer<FileSelectPage> self(this);
    // The starting directory is copied before the wait, because directory() is expected to differ
    // afterwards.
    const std::optional<QString> current = m_viewModel->directory();
    const bool popped = co_await m_viewModel->exit2Previous(current);
    if (!self)
        co_return;
    Log::shared().info(QStringLiteral("上一级目录"), m_viewModel->directory().value_or(QString()));
    decrease();
    if (popped) {
        showLoading();
        co_await m_viewModel->doRefresh(true);
    }
}

// Runs what the bottom button stands for. Upload and saving decide by themselves whether to close
// the page; a move only returns the target path, and the moving itself is not done here.
QCoro::Task<> FileSelectPage::confirm()
{
    switch (m_bundle.action) {
        case FileSelectAction::aiShade:
            co_await saveAiShade();
            break;
        case FileSelectAction::upload:
            co_await queueUpload();
            break;
        case FileSelectAction::movement:
            // A target equal to the files' present folder is refused with a message, and the page
            // stays open for another choice.
            if (m_viewModel->checkMoveTarget(m_bundle.data.value<QList<NasFile>>()) == MoveTargetCheck::sameFolder) {
                showToast(QStringLiteral("选择目录和当前文件所在目录相同，请选择其他目录"));
                break;
            }
            finish(m_viewModel->directory().value_or(QString()));
            break;
        default:
            break;
    }
}

// Hands the bundle's files to the submitUploads hook with the current folder as the target.
// Without a hook it only writes a log line. The page closes just for queued; after other outcomes
// it stays open.
QCoro::Task<> FileSelectPage::queueUpload()
{
    if (!m_hooks.submitUploads) {
        filePrint(QStringLiteral("no upload delegate for the picker"));
        co_return;
    }
    QPointer<FileSelectPage> self(this);
    showLoading();
    // Files and directory are locals of the coroutine, so they live through the wait, and a folder
    // change meanwhile does not alter the target.
    const QList<platform::PlatformFile> files = m_bundle.data.value<QList<platform::PlatformFile>>();
    const QString directory = m_viewModel->directory().value_or(QString());
    const UploadSubmitResult submitted = co_await m_hooks.submitUploads(files, directory);
    qDebug().noquote() << QStringLiteral("upload files with result: ") + QString::number(int(submitted)) +
                              QStringLiteral(" ~");
    // The overlay does not belong to the page, so it is dismissed before the check of self;
    // otherwise it would remain on screen if the page had gone.
    CustomLoading::dismiss();
    if (!self)
        co_return;
    switch (submitted) {
        case UploadSubmitResult::queued:
            showToast(QStringLiteral("已加入上传列表"));
            // The page below learns that an upload is on its way.
            finish(true);
            break;
        case UploadSubmitResult::tooMany:
            showToast(QStringLiteral("一次最多上传500个文件"));
            break;
        case UploadSubmitResult::noSpace: {
            auto *body = new CommonAlertWidget(
                QStringLiteral("存储空间不足"),
                QStringLiteral(
                    "您的硬盘空间不足，无法进行本次上传，请升级套餐可获得更大的空间容量。升级请拨打Corvane服务电话") +
                    Config::openNasTel() + QStringLiteral("～"));
            body->setObjectName(QStringLiteral("uploadSpaceAlert"));
            DialogRoute::open(body, DialogRoute::Options{});
            break;
        }
        case UploadSubmitResult::offline:
            showToast(FilePageEx::errorText(FileOpOutcome::offline));
            break;
        // These two outcomes show no message here and leave the page open.
        case UploadSubmitResult::mobileDataDeclined:
        case UploadSubmitResult::sessionEnded:
            break;
    }
}

// Saves the controller's picture into the current folder, after checking that its name is free
// there. The loading display has to be hidden on each way out that follows showLoading().
QCoro::Task<> FileSelectPage::saveAiShade()
{
    // The controller comes from outside the page and may disappear during a wait, hence the
    // QPointer and the second check below.
    QPointer<AIShadePhotoController> controller = AIShadePhotoController::fromPickerData(m_bundle.data);
    if (!controller) {
        // Only the photo page opens this mode, with its controller, and stays below meanwhile.
        filePrint(QStringLiteral("no coloured picture to save"));
        WindowMx::toast(QStringLiteral("保存失败"));
        co_return;
    }
    QPointer<FileSelectPage> self(this);
    const QString directory = m_viewModel->directory().value_or(QString());
    const QString name = controller->newFileName().value_or(QString());
    WindowMx::showLoading();
    const RemoteNameCheck nameCheck = co_await m_viewModel->checkRemoteName(directory, name);
    // Both are tested, since the page or the controller alone may have gone; the loading display
    // is hidden in either case.
    if (!self || !controller) {
        WindowMx::hideLoading();
        co_return;
    }
    if (nameCheck.outcome == RemoteNameCheck::Outcome::free) {
        const AIShadeSaveResult result = co_await controller->startUploadBytesToRemoteDIR(directory);
        // Hidden before the check of self, so it also goes away when the page was closed during
        // the upload.
        WindowMx::hideLoading();
        if (!self)
            co_return;
        if (!result.saved) {
            const QString message = result.message.value_or(QString());
            WindowMx::toast(message.isEmpty() ? QStringLiteral("保存失败") : message);
            co_return;
        }
        WindowMx::toast(QStringLiteral("保存成功"));
        // finish() would pop this one page, while here the stack is unwound to /aiShade. So the
        // flag is set and the signal sent by hand, and a later finish() returns at once.
        m_finished = true;
        emit finished({});
        if (kit::Navigator *navigator = kit::Navigator::of(this))
            navigator->popUntil(QStringLiteral("/aiShade"));
        co_return;
    }
    // Neither a taken name nor a failed check closes the page, so another folder can be tried.
    if (nameCheck.outcome == RemoteNameCheck::Outcome::taken)
        WindowMx::toast(QStringLiteral("当前目录下存在重名文件，请选择其他目录保存或返回修改文件名"));
    else
        FilePageEx::showErrorToast(nameCheck.code);
    WindowMx::hideLoading();
}
