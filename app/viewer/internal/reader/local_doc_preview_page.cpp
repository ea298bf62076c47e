/*
 * Builds a page for a file already on the device: a bar on top and, below it, a stack that
 * switches between a loading indicator, the reader and a notice for unsupported types. The
 * constructor does all the work, and afterwards the reader's stateChanged signal alone decides
 * which view is in front. Opening the file is the last step, because the reader can report states
 * while open() is still running.
 */
#include "viewer/internal/reader/local_doc_preview_page.h"

#include "viewer/internal/local_file_page_ex.h"
#include "viewer/internal/reader/doc_reader_view.h"

#include <core/utils/toast_notice.h>
#include <widget/loading/custom_loading.h>
#include <widget/page/common_empty_widget.h>

#include <QStackedLayout>
#include <QVBoxLayout>

LocalDocPreviewPage::LocalDocPreviewPage(const QVariant &arguments, QWidget *parent)
    : QWidget(parent), m_reader(new DocReaderView(this)), m_body(new QStackedLayout)
{
    setObjectName(QStringLiteral("localDocPreviewPage"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Arguments that are not a map, or lack a key, give empty strings here; an empty path has no
    // suffix and ends in the unsupported view.
    const QVariantMap map = arguments.toMap();
    m_fileName = map.value(QStringLiteral("filename")).toString();
    m_filePath = map.value(QStringLiteral("filePath")).toString();

    QWidget *bar = LocalFilePageEx::buildCommonAppBar(this, m_fileName, m_filePath, LocalFilePageEx::Style::light);
    // The indicator keeps its own small size, centred in the body (a stacked layout would stretch it).
    auto *loading = new QWidget(this);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setContentsMargins(0, 0, 0, 0);
    loadingColumn->addWidget(CustomLoading::buildLoadingWidget(loading), 0, Qt::AlignCenter);
    loading->setObjectName(QStringLiteral("localDocLoading"));
    m_reader->setObjectName(QStringLiteral("localDocReader"));
    // The first widget added to a stacked layout becomes the current one, so the indicator shows
    // without being selected, and the loading state below has nothing to do.
    m_body->addWidget(loading);
    m_body->addWidget(m_reader);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addLayout(m_body, 1);

    connect(m_reader, &DocReaderView::stateChanged, this, [this](DocReaderState state) {
        switch (state) {
            case DocReaderState::loading:
                break;
            case DocReaderState::opened:
                CustomLoading::dismiss();
                m_body->setCurrentWidget(m_reader);
                break;
            // After a failed text read the reader has no content, so the page shows its plain
            // white background under the bar while the toast gives the reason.
            case DocReaderState::failed:
                CustomLoading::dismiss();
                ToastNotice::show(QStringLiteral("文件打开失败"));
                m_body->setCurrentWidget(m_reader);
                break;
            // The notice is made only when needed, then added to the stack and brought to the
            // front.
            case DocReaderState::unsupported: {
                auto *view = new CommonEmptyWidget(QStringLiteral("暂不支持该类文件的打开～"),
                                                   QStringLiteral("assets/images/ic_file_empty.png"));
                view->setObjectName(QStringLiteral("localDocUnsupported"));
                m_body->addWidget(view);
                m_body->setCurrentWidget(view);
                break;
            }
        }
    });
    // Must follow the connection above: loading and unsupported are emitted inside this call, and
    // an unsupported file would otherwise leave the indicator on screen.
    m_reader->open(m_filePath);
}
