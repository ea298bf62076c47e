/*
 * Gives file pages their shared messages and questions: it turns codes into toasts, offers the
 * targets for saving an image, asks for confirmation and reports how a delete went. A numeric
 * error is first reduced to an outcome and then to a text, and an empty text means no toast. The
 * sheet and the prompt each sit on a DialogRoute; popDownload pops it once the chosen handler
 * reports success, while confirm awaits the route's result. What a method needs arrives as
 * arguments, with nothing kept here between calls.
 */
#include "list_kit/page_mixins.h"

#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/batch_op_result.h>
#include <vmodel/file_base_vmodel.h>
#include <vmodel/file_op_outcome.h>
#include <vmodel/folder_listing.h>

#include <widget/permission/permission_proxy.h>
#include <core/generated/l10n.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/loading/custom_loading.h>
#include <widget/dialog/slide_up_panel_holder.h>
#include <widget/widget_style.h>

#include <platform/platform_os.h>

#include <kit/screen_util.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *option(const QString &text, int weight, quint32 color, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setFixedHeight(55_h);
    button->setFont(WidgetStyle::makeFont(17_sp, weight));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton{border:none;background:transparent;color:%1;}").arg(WidgetStyle::css(color)));
    return button;
}

QWidget *block()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("panelBlock"));
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#panelBlock{background:white;border-radius:%1px;}").arg(10_r));
    return w;
}

}  // namespace

// silent breaks out to the empty string, which showErrorToast reads as a reason to show nothing. A
// new outcome without a case would be silent in the same way.
QString FilePageEx::errorText(FileOpOutcome outcome)
{
    switch (outcome) {
        case FileOpOutcome::stalled:
            return QStringLiteral("哎呀卡了，重试一下吧");
        case FileOpOutcome::offline:
            return QStringLiteral("网络连接失败");
        case FileOpOutcome::notFound:
            return QStringLiteral("文件不存在");
        case FileOpOutcome::badParameters:
            return QStringLiteral("下载参数错误");
        case FileOpOutcome::permissionFailed:
            return QStringLiteral("权限检查失败");
        case FileOpOutcome::md5Unavailable:
            return QStringLiteral("文件md5获取失败");
        case FileOpOutcome::checksumMismatch:
            return QStringLiteral("文件校验失败");
        case FileOpOutcome::databaseFault:
            return QStringLiteral("下载数据库异常");
        case FileOpOutcome::silent:
            break;
    }
    return {};
}

void FilePageEx::showErrorToast(int code)
{
    const QString text = errorText(fileOpOutcomeOf(code));
    if (!text.isEmpty())
        showToast(text);
}

void FilePageEx::showDirEnterFailure(DirEnterCode code, const QLocale &locale)
{
    const S s(locale);
    // The three named failures take their text from the given locale. Every other code falls to
    // default and its fixed text about a missing directory, so a new DirEnterCode gets that
    // message until it has a case.
    switch (code) {
        case DirEnterCode::timeout:
            showToast(s.toast_network_timeout());
            break;
        case DirEnterCode::offline:
            showToast(s.toast_network_offline());
            break;
        case DirEnterCode::failed:
            showToast(s.toast_server_error());
            break;
        default:
            showToast(QStringLiteral("目录不存在，请刷新后重试"));
            break;
    }
}

QCoro::Task<bool> FilePageEx::checkDownloadPermission(bool saveToAlbum)
{
    co_return co_await PermissionProxy::instance().checkDownloadPermission(saveToAlbum);
}

// Stacks two white blocks, the choices above and cancel below. The buttons are connected only
// after the route has opened, as their handlers need it to close the sheet; null tells the caller
// that no sheet is shown.
DialogRoute *FilePageEx::popDownload(QWidget *window, OnSelect onSelect)
{
    using namespace WidgetStyle;
    auto *holder = new SlideUpPanelHolder;
    holder->setObjectName(QStringLiteral("imageTargetPanel"));
    holder->setInsets(10_w, 10_h);
    if (window)
        holder->setFixedSize(window->size());
    auto *panel = new QWidget(holder);
    holder->setPanel(panel);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10_h);

    auto *top = block();
    auto *topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("选中文件为图片，您可做以下操作："));
    title->setObjectName(QStringLiteral("imageTargetTitle"));
    TextStyle{14, 400, Palette::kTextSecondary}.apply(title);
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(55_h);
    title->setContentsMargins(20_w, 0, 20_w, 0);
    topColumn->addWidget(title);
    auto *divider = new QWidget;
    divider->setFixedHeight(2_h);
    divider->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
    topColumn->addWidget(divider);
    auto *album = option(QStringLiteral("保存到相册"), 400, 0xFF222222, QStringLiteral("saveToAlbumOption"));
    auto *sandbox =
        option(QStringLiteral("下载到默认文件夹"), 700, Palette::kAccent, QStringLiteral("downloadDefaultOption"));
    // On Android the album choice is built but hidden, so layout and connections are the same on
    // every platform.
    album->setVisible(!platform::Platform::isAndroid());
    topColumn->addWidget(album);
    topColumn->addWidget(sandbox);
    column->addWidget(top);

    auto *bottom = block();
    auto *bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    auto *cancel = option(QStringLiteral("取消"), 400, 0xFF222222, QStringLiteral("cancelOption"));
    bottomColumn->addWidget(cancel);
    column->addWidget(bottom);

    // The panel rises from one panel height below its place.
    DialogRoute *route = FileListBottomMx::openMenuPanel(holder, window);
    if (!route)
        return nullptr;

    QPointer<DialogRoute> guard(route);
    const auto choose = [guard, onSelect](SaveType type) {
        if (!onSelect)
            return;
        // The handler's task is started unowned, so the sheet may be closed while it is still
        // running; guard is null by then and the pop is skipped. An answer of false leaves the
        // sheet open for another choice.
        unownedStart(onSelect(type).then([guard](bool handled) {
            if (handled && guard)
                guard->pop();
        }));
    };
    // With the holder as context object, the connections end together with the sheet.
    QObject::connect(album, &QPushButton::clicked, holder, [choose] { choose(SaveType::album); });
    QObject::connect(sandbox, &QPushButton::clicked, holder, [choose] { choose(SaveType::sanbox); });
    QObject::connect(cancel, &QPushButton::clicked, holder, [guard] {
        if (guard)
            guard->pop();
    });
    return route;
}

// Only a result that really holds a bool of true counts as yes. A prompt that could not be opened,
// or one that ended with some other kind of value, counts as no.
QCoro::Task<bool> FilePageEx::confirm(QWidget *window, QString title, std::optional<QString> message,
                                      QString confirmText)
{
    std::optional<QString> shownTitle = title;
    QPointer<DialogRoute> route =
        DialogRoute::open(new CommonPromptWidget(shownTitle, message, confirmText), DialogRoute::Options{}, window);
    if (!route)
        co_return false;
    const QVariant answer = co_await route->result();
    co_return answer.typeId() == QMetaType::Bool &&answer.toBool();
}

// Full success awaits the refresh before returning true, so the caller resumes with the list
// already reloaded. The failures are tested in order, timeout and offline ahead of partial
// success, and only the partial case reloads the list, since some files are gone by then.
QCoro::Task<bool> FilePageEx::reportDeleteResult(BatchOpResult result, bool single, FileBaseVModel *vmodelArg)
{
    QPointer<FileBaseVModel> vmodel = vmodelArg;
    if (result.success()) {
        showToast(single ? QStringLiteral("删除文件成功") : QStringLiteral("批量删除文件成功"));
        CustomLoading::show();
        if (vmodel)
            co_await vmodel->doRefresh(true);
        CustomLoading::dismiss();
        co_return true;
    }
    if (result.timeout()) {
        showToast(QStringLiteral("哎呀卡了，重试一下吧"));
    } else if (result.offline()) {
        showToast(QStringLiteral("网络连接失败"));
    } else if (result.partSuccess()) {
        showToast(QStringLiteral("部分文件删除失败，请稍后再试"));
        CustomLoading::show();
        // Not awaited: false goes back to the caller at once, and the follow-up takes the overlay
        // down when the refresh ends.
        if (vmodel)
            unownedStart(vmodel->doRefresh(true).then([] { CustomLoading::dismiss(); }));
    } else {
        showToast(QStringLiteral("删除文件失败，请稍后再试"));
    }
    co_return false;
}
