/*
 * Offers a bottom menu for one local file and hands local paths to the system share sheet. popMenu
 * lays up to two entries into a SheetLayer, opens that as a DialogRoute and sends taps to
 * runEntry. checkExitAndShare starts from a NAS file instead: it matches the file against the
 * finished downloads, then the stored records, and shares the local copy or opens an alert. Two
 * function-local statics hold the replaceable download source and upload; they are read at each
 * use, so a setter counts from the next tap or lookup.
 */
#include "transfer_ui/share/share_file_util.h"

#include <core/logger/log.h>
#include <download/download_data_source.h>
#include <download/download_manager.h>
#include <kit/screen_util.h>
#include <login/repository/login_state.h>
#include <platform/share_sheet.h>
#include <protocol/entity/nas_file.h>
#include <protocol/ext/ordered_json.h>
#include <protocol/file_list_const/file_list_const.h>
#include <upload/ai/upload_ai_transport_http.h>
#include <widget/dialog/common_alert_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/module_window.h>
#include <widget/package_asset_image.h>
#include <widget/page/icon_tab_item.h>

#include <QClipboard>
#include <QDebug>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <memory>

namespace {
ShareFileUtil::FinishedDownloads &finishedDownloads()
{
    static ShareFileUtil::FinishedDownloads s_source;
    return s_source;
}

ShareFileUtil::SmartAlbumUpload &smartAlbumUpload()
{
    static ShareFileUtil::SmartAlbumUpload s_upload;
    return s_upload;
}

// The finished downloads of the storage list, in list order; none without a download manager.
QCoro::Task<QString> localFilePathOf(QPointer<DownloadFileViewModel> row)
{
    // The row may be deleted between the listing and this call; an empty path then means there is
    // no local copy.
    if (!row)
        co_return QString();
    const QString path = co_await row->getLocalFilePath();
    co_return path;
}

// Copies the plain fields out of each row. Only the local path stays a function, because finding
// it needs an await; it holds a guarded pointer, as the row may be gone when it is called.
QList<FinishedDownload> managerDownloads(DownloadManager *downloads)
{
    QList<FinishedDownload> out;
    if (!downloads)
        return out;
    DownloadDataSource *source = downloads->getDataSource(DownloadType::storage);
    if (!source)
        return out;
    for (DownloadFileViewModel *vm : source->downloadSuccessList()) {
        const DownloadFile &row = vm->downloadFile();
        FinishedDownload d;
        d.remoteFilePath = row.remoteFilePath;
        d.remoteFileName = row.remoteFileName;
        d.fileSize = row.fileSize;
        d.json = row.toJson();
        QPointer<DownloadFileViewModel> guard(vm);
        d.localFilePath = [guard] { return localFilePathOf(guard); };
        out << d;
    }
    return out;
}

// The pop-over anchor: the root navigator's rectangle in global coordinates.
QRect anchorRect()
{
    QWidget *context = Global::navigatorKey().currentContext();
    if (!context)
        context = ModuleWindow::get();
    if (!context)
        return {};
    return QRect(context->mapToGlobal(QPoint(0, 0)), context->size());
}

// A full-window layer holding the sheet at its bottom edge: a tap above the sheet closes the menu
// like a barrier tap. The sheet rises from one sheet height below its place and sinks back when
// the menu closes.
class SheetLayer : public QWidget
{
public:
    // The animation's value is the progress that place() takes: 0 is fully below the edge, 1 is in
    // place.
    SheetLayer() : m_slide(new QVariantAnimation(this))
    {
        QEasingCurve fastOutSlowIn(QEasingCurve::BezierSpline);
        fastOutSlowIn.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
        m_slide->setEasingCurve(fastOutSlowIn);
        m_slide->setStartValue(0.0);
        m_slide->setEndValue(1.0);
        connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { place(v.toDouble()); });
    }

    void setSheet(QWidget *sheet) { m_sheet = sheet; }
    void slide(int durationMs, QAbstractAnimation::Direction direction)
    {
        const int at = m_slide->state() == QAbstractAnimation::Running ? m_slide->currentTime()
                       : direction == QAbstractAnimation::Forward      ? 0
                                                                       : durationMs;
        m_slide->stop();
        m_slide->setDuration(std::max(1, durationMs));
        m_slide->setDirection(direction);
        m_slide->setCurrentTime(at);
        m_slide->start();
    }
    // Puts the sheet at a given share of its rise. In a layer 800 high with a sheet of 300,
    // progress 0 gives y = 800, just out of view, 0.5 gives 500 + 150 = 650, and 1 gives 500.
    void place(double progress)
    {
        m_progress = progress;
        if (!m_sheet)
            return;
        // The width comes first: adjustSize() then finds the height that fits it, and the position
        // below is worked out from that height.
        m_sheet->setFixedWidth(width());
        m_sheet->adjustSize();
        const int h = m_sheet->height();
        m_sheet->move(0, height() - h + int((1.0 - progress) * h + 0.5));
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(m_progress); }
    // Presses that the sheet's own children leave unhandled arrive here too; the geometry test
    // keeps them from closing the menu. Accepting the event stops it from going on to the parent
    // widget.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (!m_sheet || !m_sheet->geometry().contains(event->position().toPoint())) {
            if (DialogRoute *route = DialogRoute::of(this))
                route->pop();
        }
        event->accept();
    }

private:
    QPointer<QWidget> m_sheet;
    QVariantAnimation *m_slide;
    double m_progress = 0;
};

enum class Entry { none, copyPath, share, smartAlbum };

void runEntry(Entry entry, QString name, QString path, QPointer<DialogRoute> route, std::shared_ptr<bool> busy,
              QPointer<LoginState> login)
{
    switch (entry) {
        case Entry::copyPath:
            QGuiApplication::clipboard()->setText(path);
            showToast(QStringLiteral("路径复制成功"));
            if (route)
                route->pop();
            break;
        case Entry::share:
            // The menu is popped first; shareFile() takes its anchor from the navigator or module
            // window, so it does not need the menu any more.
            if (route)
                route->pop();
            qDebug() << "点击分享";
            unownedStart(ShareFileUtil::shareFile(path));
            break;
        case Entry::smartAlbum: {
            // One upload per menu: taps while it runs are ignored.
            if (*busy)
                break;
            *busy = true;
            // A copy, moved into the coroutine below: a later setSmartAlbumUpload() does not
            // disturb an upload under way.
            ShareFileUtil::SmartAlbumUpload upload = smartAlbumUpload();
            if (!upload)
                upload = [login](QString name, QString path) {
                    return UploadAiTransportHttp::uploadUntilCommitted(login, std::move(name), std::move(path));
                };
            // Must not capture anything: the lambda object dies at the end of this block while the
            // coroutine may still be suspended. Parameters are kept in the coroutine frame,
            // captures would not be.
            auto run = [](ShareFileUtil::SmartAlbumUpload upload, QString name, QString path,
                          QPointer<DialogRoute> route) -> QCoro::Task<> {
                const bool ok = co_await upload(name, path);
                // A failed upload has said what it could; success is announced only when it happened.
                if (ok)
                    showToast(QStringLiteral("上传到智能相册成功，请前往首页智能相册入口查看分类结果"), 3);
                // Reached after success and failure alike, which is why busy is not set back to
                // false. The pointer is null if the route went away during the upload.
                if (route)
                    route->pop();
            };
            unownedStart(run(std::move(upload), name, path, route));
            break;
        }
        case Entry::none:
            break;
    }
}

// Builds the sheet completely, opens it as a route and then starts the slide. menuLogin may be
// null where no entry uploads. Without a window nothing is shown.
void popMenu(const QString &name, const QString &path, QWidget *context, Entry first, Entry second,
             LoginState *menuLogin)
{
    QWidget *window = context ? context->window() : ModuleWindow::get();
    if (!window)
        return;
    auto *layer = new SheetLayer();
    layer->setObjectName(QStringLiteral("shareMenu"));
    layer->setFixedSize(window->size());

    auto *sheet = new QWidget(layer);
    sheet->setObjectName(QStringLiteral("shareSheet"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(QStringLiteral("#shareSheet{background:white;border-top-left-radius:%1px;"
                                        "border-top-right-radius:%1px;}")
                             .arg(15_r));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *title = new QLabel(ShareFileUtil::getMySubName(name), sheet);
    title->setObjectName(QStringLiteral("shareMenuTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(30_w, 0, 30_w, 0);
    title->setStyleSheet(QStringLiteral("color:#222222;font-size:16px;font-weight:400;"));
    // Spacing, not a margin of the label: its style sheet would take the label's margins over.
    column->addSpacing(15_h);
    column->addWidget(title);

    auto *row = new QWidget(sheet);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(30_w, 50_h, 30_w, 0);
    rowLayout->setSpacing(0);
    QPointer<QWidget> layerGuard(layer);
    // Shared, because the entries' handlers and their copies must see the same flag; a bool
    // captured by value would be a separate one in each.
    const auto busy = std::make_shared<bool>(false);
    // The upload to the smart album goes for the user the menu was opened for.
    const QPointer<LoginState> login(menuLogin);
    const auto addEntry = [&](Entry entry) {
        struct Look
        {
            const char *object;
            QString label;
            QString icon;
        };
        Look look;
        switch (entry) {
            case Entry::copyPath:
                look = {"shareMenuCopyPath", QStringLiteral("复制路径"),
                        QStringLiteral("assets/images/file/icon_copy.png")};
                break;
            case Entry::share:
                look = {"shareMenuShare", QStringLiteral("分享文件"),
                        QStringLiteral("assets/images/file/icon_share.png")};
                break;
            case Entry::smartAlbum:
                look = {"shareMenuSmartAlbum", QStringLiteral("添加到智能相册"),
                        QStringLiteral("assets/images/file/ic_share_to_ai_im.png")};
                break;
            case Entry::none:
                return;
        }
        // The handler outlives popMenu, so it captures by value. It looks the route up at the tap,
        // because the route is opened only after the entries are built.
        auto *item = new IconTabItem(
            look.label, look.icon,
            [entry, name, path, layerGuard, busy, login] {
                runEntry(entry, name, path, layerGuard ? QPointer<DialogRoute>(DialogRoute::of(layerGuard)) : nullptr,
                         busy, login);
            },
            row);
        item->setObjectName(QLatin1String(look.object));
        rowLayout->addWidget(item, 1);
    };
    addEntry(first);
    addEntry(second);
    column->addWidget(row);

    auto *close = new QPushButton(sheet);
    close->setObjectName(QStringLiteral("shareMenuClose"));
    close->setFlat(true);
    close->setFixedSize(34_w, 34_w);
    close->setIcon(PackageAssetImage(QStringLiteral("assets/images/file/ic_close.png")).icon());
    close->setIconSize(QSize(34_w, 34_w));
    close->setStyleSheet(QStringLiteral("border:none;"));
    QObject::connect(close, &QPushButton::clicked, layer, [layer] {
        if (DialogRoute *route = DialogRoute::of(layer))
            route->pop();
    });
    column->addSpacing(60_h);
    column->addWidget(close, 0, Qt::AlignHCenter);
    column->addSpacing(60_h);
    // Set only now that the contents are complete, because place() measures the sheet. Progress 0
    // puts it below the edge before the route opens.
    layer->setSheet(sheet);
    layer->place(0.0);

    DialogRoute::Options options;
    options.barrierColor = 0xB3000000;
    options.barrierDismissible = true;
    options.durationMs = 500;
    DialogRoute *route = DialogRoute::open(layer, options, window);
    if (!route)
        return;
    // The barrier fades; the sheet itself only slides, in and out over the route's time.
    layer->setGraphicsEffect(nullptr);
    layer->slide(options.durationMs, QAbstractAnimation::Forward);
    // Listening to the route covers the close button, a press above the sheet and an entry's own
    // pop alike. The duration is copied because options is a local.
    QObject::connect(route, &DialogRoute::closed, layer,
                     [layer, ms = options.durationMs] { layer->slide(ms, QAbstractAnimation::Backward); });
}
}  // namespace

// An installed source replaces both lookups of checkExitAndShare(): neither the manager's list nor
// its stored records are read then. An empty function brings them back.
void ShareFileUtil::setFinishedDownloads(FinishedDownloads source)
{
    finishedDownloads() = std::move(source);
}

void ShareFileUtil::setSmartAlbumUpload(SmartAlbumUpload upload)
{
    smartAlbumUpload() = std::move(upload);
}

// Shortens a long name for the title and keeps the extension: "holiday_in_the_mountains.jpg" has a
// first piece of 24 characters and becomes "holiday_in_the_m···.jpg". Only the piece before the
// first dot is measured, and one of exactly 20 stays whole. When shortening, pieces between the
// first and the last dot are dropped.
QString ShareFileUtil::getMySubName(const QString &name)
{
    if (name.size() < 20)
        return name;
    const QStringList pieces = name.split(QLatin1Char('.'));
    // Without a dot there is no extension to keep: the name stays whole and the title elides it.
    if (pieces.size() < 2)
        return name;
    if (pieces.first().size() > 20)
        return pieces.first().left(16) + QStringLiteral("···.") + pieces.last();
    return name;
}

void ShareFileUtil::popPhotoUploadMenu(const QString &name, const QString &path, QWidget *context, bool showCopy)
{
    // Neither entry reaches the NAS, so the menu needs no user.
    popMenu(name, path, context, showCopy ? Entry::copyPath : Entry::none, Entry::share, nullptr);
}

void ShareFileUtil::popPhotoUploadAiMenu(const QString &name, const QString &path, QWidget *context, LoginState *login)
{
    popMenu(name, path, context, Entry::share, Entry::smartAlbum, login);
}

QCoro::Task<> ShareFileUtil::shareFile(QString path)
{
    platform::ShareSheet::instance().shareFiles({path}, anchorRect());
    co_return;
}

QCoro::Task<> ShareFileUtil::checkExitAndShare(NasFile file, QPointer<DownloadManager> downloads)
{
    // Taken before the first await, so the share sheet is anchored to the window as it stood at
    // the call.
    const QRect anchor = anchorRect();
    const QString remotePath = file.intactPath().value_or(QString());
    const QList<FinishedDownload> finished =
        finishedDownloads() ? finishedDownloads()() : managerDownloads(downloads.data());
    const QByteArray fileJson = writeJsonObject(file.toJson());
    // The list is a local of this coroutine, so record stays valid across the await. Path and size
    // must both agree: a record of 100 bytes does not stand for a file that now has 120 at the
    // same path. An unknown size counts as -1.
    for (const FinishedDownload &record : finished) {
        qDebug().noquote() << "----下载成功文件信息" << record.json;
        qDebug().noquote() << "----远程文件信息" << QString::fromUtf8(fileJson);
        // The full NAS path tells apart equal names in different folders.
        if (record.remoteFilePath == remotePath && record.fileSize == file.size.value_or(-1)) {
            QString local;
            if (record.localFilePath)
                local = co_await record.localFilePath();
            platform::ShareSheet::instance().shareFiles({local}, anchor);
            co_return;
        }
    }
    // The history is not held: a download of an earlier run is looked up in the records.
    QPointer<DownloadDataSource> source = downloads ? downloads->getDataSource(DownloadType::storage) : nullptr;
    if (!finishedDownloads() && source) {
        const std::optional<DownloadFile> row = co_await source->findFinished(remotePath, file.size.value_or(-1));
        if (row && source) {
            // A stored record comes without a row object, so a temporary one is made just to ask
            // for the local path.
            QPointer<DownloadFileViewModel> stored = new DownloadFileViewModel(*row, {}, {}, source);
            const QString local = co_await localFilePathOf(stored);
            // The object may have been deleted during the await, hence the guard.
            if (stored)
                stored->deleteLater();
            platform::ShareSheet::instance().shareFiles({local}, anchor);
            co_return;
        }
    }
    // Reached when no lookup matched, or when there was nothing to search.
    DialogRoute::open(
        new CommonAlertWidget(QStringLiteral("文件分享"), QStringLiteral("文件未下载完成，请下载后进行分享")),
        DialogRoute::Options{});
}
