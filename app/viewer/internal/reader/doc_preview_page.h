#pragma once

#include <http/request_scope.h>

#include <QVariant>
#include <QWidget>

class DocPreviewVModel;
class LoginState;
class DocReaderView;
class QStackedLayout;
class QLabel;

/**
 * A NAS document inside the module ("/preview/doc/online", argument the NasFile): a white bar
 * with back, the name and share of the cached copy, over the reader once the model has the
 * document, a loading indicator before, and the network, time-out or error views it decides.
 * Closing the page cancels the download. Object names: "docPreviewPage", "docPreviewBack",
 * "docPreviewTitle", "docPreviewShare", "docPreviewLoading", "docPreviewReader",
 * "docPreviewOffline", "docPreviewTimeout", "docPreviewError", "docPreviewUnsupported".
 */
class DocPreviewPage : public QWidget
{
    Q_OBJECT
public:
    DocPreviewPage(const QVariant &arguments, LoginState *login, QWidget *parent = nullptr);
    ~DocPreviewPage() override;

    DocPreviewVModel *model() const { return m_model; }
    DocReaderView *reader() const { return m_reader; }

private:
    void render();
    void showView(QWidget *view);

    DocPreviewVModel *m_model;
    DocReaderView *m_reader;
    QStackedLayout *m_body;
    QWidget *m_loading;
    QWidget *m_state = nullptr;
    RequestScope m_work;
};
