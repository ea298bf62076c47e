#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>

class QWidget;

/**
 * Opens the module's in-app web pages from the account pages, which sit below the web view: the
 * common web page with an address and a title, and the PC introduction page. Start-up installs
 * the openers; until then a link is logged and nothing opens.
 */
class WebPageOpener
{
public:
    // Completes when the page closes, with its result.
    using Opener = std::function<QCoro::Task<QVariant>(QWidget *context, QString url, QString title)>;
    using PcIntroduceOpener = std::function<void()>;

    static void install(Opener opener, PcIntroduceOpener pcIntroduce);
    // An empty title leaves the bar to the document's title.
    static QCoro::Task<QVariant> open(QWidget *context, QString url, QString title);
    static void openPcIntroduce();
};
