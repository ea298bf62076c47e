#pragma once

#include <QString>
#include <QWidget>

class CommonWebView;
class QWebEngineLoadingInfo;

/**
 * The album sign-in page of the route "/AiAccountAuthorize": the personal sign-in address in the
 * module's web view. When a load ends on the album site's mobile page the sign-in is done and the
 * page closes with "success"; the back control steps back in the page's history and, with none
 * left, closes the page with true. Object name "aiAccountAuthorizePage".
 */
class AiAccountAuthorizePage : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *kSuccess = "success";

    explicit AiAccountAuthorizePage(QString url, QWidget *parent = nullptr);

    CommonWebView *webView() const { return m_web; }
    bool isFinished() const { return m_finished; }

signals:
    void signInFinished();

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);

    CommonWebView *m_web = nullptr;
    bool m_finished = false;
};

// The page as the route shows it: a system back steps back in its history first.
QWidget *buildAiAccountAuthorizePage(QString url);
