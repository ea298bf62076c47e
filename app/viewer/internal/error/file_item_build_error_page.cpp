/*
 * Builds the fallback page for a NAS file and records that file in the user's download list. The
 * constructor unpacks the file from its argument, lays out the bar and the body, then starts
 * loadRow(), which loads the page's own list, adds the row and keeps its remote path. share()
 * passes that path on by signal, so the tap and the row load meet only in m_rowRemotePath. Without
 * a file the page still shows, but no row is added, share() does nothing and rowLoadFinished() is
 * not emitted.
 */
#include "viewer/internal/error/file_item_build_error_page.h"

#include <download/download_data_source.h>
#include <download/download_file_view_model.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Sets only the picture and the flat look; the 18-unit icon does not size the button, so each
// caller fixes a larger tap area itself.
QToolButton *iconButton(const QString &asset, const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(PackageAssetImage(asset).icon());
    button->setIconSize(QSize(18_w, 18_w));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

// The exact type test comes on top of canConvert(), which alone would also accept another type
// that has a registered conversion to NasFile. Anything else, an invalid QVariant included, gives
// an empty optional.
std::optional<NasFile> fileOf(const QVariant &argument)
{
    if (argument.canConvert<NasFile>() && argument.userType() == qMetaTypeId<NasFile>())
        return argument.value<NasFile>();
    return std::nullopt;
}
}  // namespace

// The list is a child of the page and so goes with it. The records are held weakly by the
// parameter and moved on to the list.
FileItemBuildErrorPage::FileItemBuildErrorPage(QVariant argument, LoginState *login,
                                               std::weak_ptr<TransferDatabases> records, QWidget *parent)
    : QWidget(parent)
    , m_file(fileOf(argument))
    , m_downloadList(new DownloadStorageDataSource(login, std::move(records), nullptr, this))
{
    setObjectName(QStringLiteral("fileItemBuildErrorPage"));
    // A plain child widget does not paint its palette's Window colour by itself; without this the
    // white set below would not show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(44_h);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    auto *back = iconButton(QStringLiteral("assets/images/ic_appbar_back.png"), QStringLiteral("itemErrorBack"), bar);
    // 45 units wide in all, against 52 for the share button, and as high as the bar, so a tap
    // beside the icon still counts.
    back->setFixedSize(18_w + 17_w + 10_w, 44_h);
    connect(back, &QToolButton::clicked, this, [] {
        // Without a current navigator the tap does nothing.
        if (kit::Navigator *navigator = Global::currentState())
            navigator->maybePop();
    });
    barRow->addWidget(back);
    auto *title = new QLabel(QString(), bar);
    title->setFont(WidgetStyle::TextStyle{17, 400, 0xFF222222}.font());
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(0, 0, 95_w, 0);
    // The label has no text but takes all the spare width, which keeps the share button at the
    // right edge.
    barRow->addWidget(title, 1);
    m_share =
        iconButton(QStringLiteral("assets/images/download/icon_share.png"), QStringLiteral("itemErrorShare"), bar);
    m_share->setFixedSize(18_w + 34_w, 44_h);
    connect(m_share, &QToolButton::clicked, this, &FileItemBuildErrorPage::share);
    barRow->addWidget(m_share);
    column->addWidget(bar);

    auto *body = new QWidget(this);
    auto *bodyColumn = new QVBoxLayout(body);
    // The content hangs 200 units below the bar; the stretch added after the note takes up the
    // rest, so a taller page does not move it.
    bodyColumn->setContentsMargins(40_w, 200_h, 40_w, 0);
    bodyColumn->setSpacing(0);
    auto *icon = new QLabel(body);
    icon->setObjectName(QStringLiteral("itemErrorIcon"));
    icon->setPixmap(PackageAssetImage(QStringLiteral("assets/images/types/ic_unknown.png")).pixmap(QSize(80_w, 80_w)));
    icon->setAlignment(Qt::AlignCenter);
    bodyColumn->addWidget(icon, 0, Qt::AlignHCenter);
    bodyColumn->addSpacing(20_h);
    const QString name = m_file ? m_file->name.value_or(QString()) : QString();
    // The label's text ends in a space: "a.bin" reads back as "a.bin ", and a page without a name
    // holds a single space. Code that looks the label up by object name has to allow for it.
    auto *nameLabel = new QLabel(name + QLatin1Char(' '), body);
    nameLabel->setObjectName(QStringLiteral("itemErrorName"));
    nameLabel->setFont(WidgetStyle::TextStyle{18, 700, 0xFF000000}.font());
    nameLabel->setAlignment(Qt::AlignCenter);
    nameLabel->setWordWrap(true);
    bodyColumn->addWidget(nameLabel);
    bodyColumn->addSpacing(20_h);
    auto *note = new QLabel(QStringLiteral("此文件暂不支持预览，您可以使用其他应用打开井预览。"), body);
    note->setObjectName(QStringLiteral("itemErrorNote"));
    note->setFont(WidgetStyle::TextStyle{16, 400, 0xFF222222}.font());
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    bodyColumn->addWidget(note);
    bodyColumn->addStretch(1);
    column->addWidget(body, 1);

    // Taken once per page: showing it again (a page above it closed) adds no second row.
    if (m_file)
        m_work.start(loadRow(*m_file));
}

FileItemBuildErrorPage::~FileItemBuildErrorPage()
{
    // Runs before the members and the child list are destroyed.
    CustomLoading::dismiss();
}

void FileItemBuildErrorPage::share()
{
    // The remote path is not tested: a tap before the row is there, or after adding it failed,
    // still emits, with an empty path.
    if (!m_file || !m_file->name)
        return;
    emit shareRequested(*m_file->name, m_rowRemotePath);
}

// Takes the file by value, so the coroutine frame owns a copy that outlives each suspension
// whatever becomes of m_file.
QCoro::Task<> FileItemBuildErrorPage::loadRow(NasFile file)
{
    QPointer<FileItemBuildErrorPage> self(this);
    QPointer<DownloadStorageDataSource> list = m_downloadList;
    const bool loaded = co_await list->initialize();
    // The page may be deleted during any co_await, so no member is touched before this check, and
    // it is repeated after the second wait. A page that has gone emits nothing.
    if (!self || !list)
        co_return;
    DownloadFileViewModel *row = nullptr;
    if (loaded) {
        // Missing details do not stop the row: an absent name or path becomes an empty string, an
        // absent size 0.
        const QString name = file.name.value_or(QString());
        const QString path = file.intactPath().value_or(QString());
        const qint64 size = file.size.value_or(0);
        row = co_await list->addFileData(name, path, size);
        if (!self)
            co_return;
    }
    if (row)
        m_rowRemotePath = row->downloadFile().remoteFilePath;
    // Means the attempt is over, not that it succeeded: a failed initialize() or a null row also
    // ends here, with m_rowRemotePath still empty. Both members are set before the signal so that
    // its listeners can read them.
    m_rowLoaded = true;
    emit rowLoadFinished();
}
