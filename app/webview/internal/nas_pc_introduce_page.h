#pragma once

#include <QWidget>

class CommonWebPage;
class QWebEngineView;

/**
 * The product's quick-use guide for PCs: a fixed title bar over a web view of the product site's
 * guide. Its back control closes the page. Object names: "pcIntroducePage", "pcIntroduceBack",
 * "pcIntroduceTitle", "pcIntroduceBrowser".
 */
class NasPCIntroducePage : public QWidget
{
    Q_OBJECT
public:
    explicit NasPCIntroducePage(QWidget *parent = nullptr);

    QWebEngineView *webView() const { return m_view; }

private:
    QWebEngineView *m_view;
};
