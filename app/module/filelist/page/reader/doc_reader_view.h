#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

enum class DocReaderState { loading, opened, unsupported, failed };

/**
 * The phone's document reader: PDF pages rendered with QtPdf on white, away from the UI thread,
 * at the view's width; plain text as read-only text; any other type is unsupported. Reports its
 * state once the file is opened or refused. Object names: "docReaderPages", "docReaderText".
 */
class DocReaderView : public QWidget
{
    Q_OBJECT
public:
    explicit DocReaderView(QWidget *parent = nullptr);

    void open(const QString &path);
    DocReaderState state() const { return m_state; }
    // The rendered pages of an opened PDF (tests read their pixels).
    const QList<QImage> &pages() const { return m_pages; }
    static bool isTextType(const QString &path);
    static bool isSupported(const QString &path);

signals:
    void stateChanged(DocReaderState state);

private:
    void setState(DocReaderState state);
    void showPages(QList<QImage> pages);
    void showText(const QString &text);

    DocReaderState m_state = DocReaderState::loading;
    QList<QImage> m_pages;
    QScrollArea *m_scroll;
    // Bumped by every open(): a slower earlier render never replaces a later file.
    int m_generation = 0;
};
