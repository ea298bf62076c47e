#pragma once

#include <QString>

#include <functional>

class QWidget;

/**
 * Opens the module's common web page with an address and a title. The web page's owner installs
 * the opener; until then a link is logged and nothing opens.
 */
class WebPageOpener
{
public:
    using Opener = std::function<void(QWidget *context, const QString &url, const QString &title)>;
    static void install(Opener opener);
    static void open(QWidget *context, const QString &url, const QString &title);
};
