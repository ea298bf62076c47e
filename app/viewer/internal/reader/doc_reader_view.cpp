/*
 * Shows one document at a time inside a widget, picking the way by file suffix. open() drops the
 * previous content, announces loading, and then refuses the type, hands a PDF to DocPdfView, or
 * reads text on a pool thread and puts it in an editor. Each outcome goes through setState(), so
 * listeners of stateChanged follow the whole course. The refusal is announced before open()
 * returns, which means listeners must be connected beforehand.
 */
#include "viewer/internal/reader/doc_reader_view.h"

#include "viewer/internal/reader/doc_pdf_view.h"

#include <kit/screen_util.h>
#include <kit/scroll_indicator.h>

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {
// Large text files show their beginning; the reader is a preview.
constexpr qint64 kTextPreviewBytes = 4 * 1024 * 1024;

// Carries the result from the pool thread to the UI thread; ok tells an empty file (true, no text)
// from one that could not be opened (false).
struct TextOutcome
{
    bool ok = false;
    QString text;
};

// Runs off the UI thread, so it works only on its own copies and touches no widget.
TextOutcome readText(const QString &path)
{
    TextOutcome out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Reads at most 4194304 bytes, so a 10 MiB log shows its first 4 MiB. If the cut falls inside
    // a multi-byte character, the stateful decoder holds the incomplete tail back instead of
    // adding a replacement character.
    const QByteArray bytes = file.read(kTextPreviewBytes);
    QStringDecoder utf8(QStringDecoder::Utf8);
    out.text = utf8.decode(bytes);
    out.ok = true;
    return out;
}
}  // namespace

DocReaderView::DocReaderView(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
}

bool DocReaderView::isTextType(const QString &path)
{
    static const QStringList kText{QStringLiteral("txt"), QStringLiteral("log"),  QStringLiteral("md"),
                                   QStringLiteral("csv"), QStringLiteral("json"), QStringLiteral("xml"),
                                   QStringLiteral("ini"), QStringLiteral("conf")};
    // Only the part after the last dot counts, in any case: "NOTES.TXT" is text, "log.gz" is not,
    // and a name without a dot has an empty suffix that matches nothing.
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

void DocReaderView::setContent(QWidget *content)
{
    // deleteLater() keeps the old widget alive until the event loop runs again, so content can be
    // replaced even from a slot that its own signal called. Null is allowed and leaves the reader
    // empty.
    if (m_content) {
        m_layout->removeWidget(m_content);
        // Its running work ends on its own; results for a view that is gone are dropped.
        m_content->deleteLater();
    }
    m_content = content;
    // The cast gives null for the text editor and for no content, which keeps pdfView() in step
    // with what is shown.
    m_pdf = qobject_cast<DocPdfView *>(content);
    if (content)
        m_layout->addWidget(content);
}

void DocReaderView::open(const QString &path)
{
    // The text read below keeps this number. If a.txt is opened as 1 and b.txt as 2 before the
    // first read ends, the late result finds 1 != 2 and is dropped.
    const int generation = ++m_generation;
    setContent(nullptr);
    setState(DocReaderState::loading);
    if (!isSupported(path)) {
        setState(DocReaderState::unsupported);
        return;
    }
    if (!isTextType(path)) {
        auto *pdf = new DocPdfView(this);
        // Nothing to paint until the first page is there: the UI thread stays free meanwhile.
        pdf->hide();
        setContent(pdf);
        connect(pdf, &DocPdfView::opened, this, [this, pdf] {
            pdf->show();
            m_layout->activate();
            setState(DocReaderState::opened);
        });
        connect(pdf, &DocPdfView::failed, this, [this] { setState(DocReaderState::failed); });
        // Before its first layout the reader has no width of its own: the screen's is what it gets.
        const int width =
            testAttribute(Qt::WA_Resized) && this->width() > 0 ? this->width() : int(kit::ScreenUtil::w(375));
        pdf->open(path, width);
        return;
    }
    auto *watcher = new QFutureWatcher<TextOutcome>(this);
    connect(watcher, &QFutureWatcher<TextOutcome>::finished, this, [this, watcher, generation] {
        // Comes before the generation check so that the watcher of an outdated read is freed too;
        // it stays valid for result() below.
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        const TextOutcome outcome = watcher->result();
        if (!outcome.ok) {
            setState(DocReaderState::failed);
            return;
        }
        showText(outcome.text);
        setState(DocReaderState::opened);
    });
    // Set after the connection, or a very quick read could finish unheard.
    watcher->setFuture(QtConcurrent::run(readText, path));
}

void DocReaderView::showText(const QString &text)
{
    // Made without a parent; adding it to the layout in setContent() gives it to the reader.
    auto *editor = new QPlainTextEdit;
    editor->setObjectName(QStringLiteral("docReaderText"));
    editor->setReadOnly(true);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setPlainText(text);
    QFont font = editor->font();
    font.setPixelSize(kit::ScreenUtil::sp(15));
    editor->setFont(font);
    editor->document()->setDocumentMargin(kit::ScreenUtil::w(16));
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #FFFFFF; color: #222222; }"));
    // A phone's thin indicator, not a desktop scroll bar with arrows.
    kit::ScrollIndicator::attach(editor);
    setContent(editor);
}
