#pragma once

#include <QVariant>
#include <QWidget>

class DocReaderView;
class QStackedLayout;

/**
 * A document already on the phone ("/preview/doc/local", argument {"filename", "filePath"}) in
 * the reader under the light local-file bar; nothing is downloaded or written. Object names:
 * "localDocPreviewPage", "localDocReader", "localDocLoading", "localDocUnsupported".
 */
class LocalDocPreviewPage : public QWidget
{
    Q_OBJECT
public:
    explicit LocalDocPreviewPage(const QVariant &arguments, QWidget *parent = nullptr);

    DocReaderView *reader() const { return m_reader; }
    QString fileName() const { return m_fileName; }
    QString filePath() const { return m_filePath; }

private:
    QString m_fileName;
    QString m_filePath;
    DocReaderView *m_reader;
    QStackedLayout *m_body;
};
