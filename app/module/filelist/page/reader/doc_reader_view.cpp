/*
 * Turns a file path into a scrollable preview in two halves. Free functions run on a pool thread
 * and return plain values, PDF pages as images or decoded text, and the view then builds widgets
 * from them on the UI thread. open() picks the branch from the file suffix, starts the job and
 * gets its outcome back through a future watcher. The generation counter, shared by open() and the
 * finished handler, decides whether an outcome still belongs to the file asked for last.
 */
#include "module/filelist/page/reader/doc_reader_view.h"

#include <kit/screen_util.h>

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// Large text files show their beginning; the reader is a preview.
constexpr qint64 kTextPreviewBytes = 4 * 1024 * 1024;

// Travels from the worker to the UI thread by value. It carries QImage rather than QPixmap because
// images may be painted outside the GUI thread.
struct ReaderOutcome
{
    bool ok = false;
    QList<QImage> pages;
    QString text;
};

ReaderOutcome renderPdf(const QString &path, int width)
{
    ReaderOutcome out;
    QPdfDocument document;
    // A load error or a document without pages leaves ok false, which open() turns into the failed
    // state.
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() <= 0)
        return out;
    for (int i = 0; i < document.pageCount(); ++i) {
        const QSizeF points = document.pagePointSize(i);
        // Guards the division below. A skipped page leaves no gap, so positions in pages can
        // differ from page numbers.
        if (points.width() <= 0)
            continue;
        // Keeps the page's proportions: 595 x 842 points at width 750 give 842 * 750 / 595 = 1061
        // rows. The minimum of 1 keeps an extremely flat page from becoming an empty image.
        const QSize size(width, qMax(1, int(points.height() * width / points.width())));
        const QImage page = document.render(i, size);
        // The renderer leaves the paper transparent.
        QImage paper(size, QImage::Format_RGB32);
        // A new QImage has uninitialised pixels, so the fill must come before the page is drawn
        // over it.
        paper.fill(Qt::white);
        QPainter painter(&paper);
        painter.drawImage(0, 0, page);
        painter.end();
        out.pages << paper;
    }
    out.ok = !out.pages.isEmpty();
    return out;
}

ReaderOutcome readText(const QString &path)
{
    ReaderOutcome out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = file.read(kTextPreviewBytes);
    // The decoder keeps state, so a multi-byte character cut off at the size limit is held back
    // instead of showing as a replacement character.
    QStringDecoder utf8(QStringDecoder::Utf8);
    out.text = utf8.decode(bytes);
    out.ok = true;
    return out;
}
}  // namespace

DocReaderView::DocReaderView(QWidget *parent) : QWidget(parent), m_scroll(new QScrollArea(this))
{
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
}

bool DocReaderView::isTextType(const QString &path)
{
    // Compared with the lower-cased part after the last dot: "notes.TXT" matches, a name without a
    // suffix does not.
    static const QStringList kText{QStringLiteral("txt"), QStringLiteral("log"),  QStringLiteral("md"),
                                   QStringLiteral("csv"), QStringLiteral("json"), QStringLiteral("xml"),
                                   QStringLiteral("ini"), QStringLiteral("conf")};
    return kText.contains(QFileInfo(path).suffix().toLower());
}

bool DocReaderView::isSupported(const QString &path)
{
    return QFileInfo(path).suffix().toLower() == QStringLiteral("pdf") || isTextType(path);
}

void DocReaderView::setState(DocReaderState state)
{
    // Stored before the signal, so a slot that calls state() already reads the new value.
    m_state = state;
    emit stateChanged(state);
}

void DocReaderView::open(const QString &path)
{
    // Raised before the type check, so that opening an unsupported file also voids a render still
    // running.
    const int generation = ++m_generation;
    m_pages.clear();
    setState(DocReaderState::loading);
    if (!isSupported(path)) {
        setState(DocReaderState::unsupported);
        return;
    }
    const bool pdf = !isTextType(path);
    const qreal ratio = devicePixelRatioF();
    // Before the first layout the view has no width of its own: the screen's is what it gets.
    const int pixelWidth = int((isVisible() && width() > 0 ? width() : kit::ScreenUtil::w(375)) * ratio);
    // The job captures copies and no pointer to the view, so it can finish after the view is gone.
    QFuture<ReaderOutcome> work =
        QtConcurrent::run([path, pdf, pixelWidth] { return pdf ? renderPdf(path, pixelWidth) : readText(path); });
    auto *watcher = new QFutureWatcher<ReaderOutcome>(this);
    connect(watcher, &QFutureWatcher<ReaderOutcome>::finished, this, [this, watcher, generation, pdf, ratio] {
        // Comes before the generation check so that the watchers of outdated jobs are released
        // too.
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        ReaderOutcome outcome = watcher->result();
        if (!outcome.ok) {
            setState(DocReaderState::failed);
            return;
        }
        if (pdf) {
            // The pages were rendered in device pixels; at ratio 3, a 1125 pixel page is laid out
            // 375 wide.
            for (QImage &page : outcome.pages) page.setDevicePixelRatio(ratio);
            showPages(outcome.pages);
        } else {
            showText(outcome.text);
        }
        setState(DocReaderState::opened);
    });
    // Set after connect(), so a job that finishes at once still reaches the handler.
    watcher->setFuture(work);
}

void DocReaderView::showPages(QList<QImage> pages)
{
    m_pages = pages;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("docReaderPages"));
    content->setAutoFillBackground(true);
    QPalette grey = content->palette();
    grey.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF5));
    content->setPalette(grey);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::ScreenUtil::h(8));
    for (const QImage &page : std::as_const(m_pages)) {
        auto *label = new QLabel(content);
        label->setPixmap(QPixmap::fromImage(page));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(label);
    }
    column->addStretch(1);
    // The scroll area takes ownership and deletes the widget shown before. The content's layout
    // has to exist by now, or the content would not become visible.
    m_scroll->setWidget(content);
}

void DocReaderView::showText(const QString &text)
{
    auto *editor = new QPlainTextEdit;
    editor->setObjectName(QStringLiteral("docReaderText"));
    editor->setReadOnly(true);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setPlainText(text);
    QFont font = editor->font();
    font.setPixelSize(kit::ScreenUtil::sp(15));
    editor->setFont(font);
    editor->document()->setDocumentMargin(kit::ScreenUtil::w(16));
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #FFFFFF; color: #222222; }"));
    m_scroll->setWidget(editor);
}
