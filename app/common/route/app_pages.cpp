#include "common/route/app_pages.h"

#include <QLabel>

QList<kit::GetPage> AppPages::routes()
{
    kit::GetPage home;
    home.name = QString::fromLatin1(kHome);
    // A plain page until the home page with its sign-in states takes this route.
    home.page = [](const kit::Route &) {
        auto *page = new QLabel(QStringLiteral("Vantorix"));
        page->setAlignment(Qt::AlignCenter);
        return page;
    };
    return {home};
}
