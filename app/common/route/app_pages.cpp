#include "common/route/app_pages.h"

#include "module/auth/page/auth_home_page.h"

#include <QLabel>

QList<kit::GetPage> AppPages::routes()
{
    kit::GetPage home;
    home.name = QString::fromLatin1(kHome);
    // The page of the sign-in state; signed in, a plain page until the home page exists.
    home.page = [](const kit::Route &) {
        return new AuthHomePage([] {
            auto *page = new QLabel(QStringLiteral("Vantorix"));
            page->setObjectName(QStringLiteral("homePlaceholder"));
            page->setAlignment(Qt::AlignCenter);
            return page;
        });
    };
    return {home};
}
