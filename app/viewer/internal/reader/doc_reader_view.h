#pragma once

#include <QWidget>

class DocPdfView;
class QVBoxLayout;

enum class DocReaderState { loading, opened, unsupported, failed };

/**
 * The phone's document reader: a PDF as a column of pages (DocPdfView renders only those near the
 * view, away from the UI thread, and shows the first page as soon as it is rendered); plain text
 * as read-only text; any other type is unsupported. Reports its state once the file is opened or
 * refused. Object names: "docReaderPages", "docReaderText".
 */
class DocReaderView : public QWidget
{
    Q_OBJECT
public:
    explicit DocReaderView(QWidget *parent = nullptr);

    void open(const QString &path);
    DocReaderState state() const { return m_state; }
    // The pages of the PDF being shown; null for text and before a PDF is opened.
    DocPdfView *pdfView() const { return m_pdf; }
    static bool isTextType(const QString &path);
    static bool isSupported(const QString &path);

signals:
    void stateChanged(DocReaderState state);

private:
    void setState(DocReaderState state);
    void setContent(QWidget *content);
    void showText(const QString &text);

    DocReaderState m_state = DocReaderState::loading;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    DocPdfView *m_pdf = nullptr;
    // Bumped by every open(): a slower earlier read never replaces a later file.
    int m_generation = 0;
};
