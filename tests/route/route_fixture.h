#pragma once

#include "tests/support/phone_scope.h"
#include "tests/support/test_login.h"
#include "tests/support/ui_test_reset.h"
#include <auth/page/web_page_opener.h>
#include <login/model/area_config.h>
#include <login/model/user_info.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include <main/internal/route/app_pages.h>
#include <main/internal/route/route_middlewares.h>
#include <main/internal/route/route_placeholder_page.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/module_window.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/platform_os.h>

#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The module's route table in a navigator of a phone-sized window, with a scripted account.
struct RouteFixture
{
    nastest::PhoneScope phone;  // first in, last out: the phone is as before once all else has gone
    nastest::TestLogin login;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ModuleWindow::Scope windowScope{window.get()};
    kit::Navigator *navigator = new kit::Navigator();

    RouteFixture()
    {
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        // The gates ask for their toasts through the service areas' notice, as at start-up.
        CommonToast::followNotices();
        window->resize(kit::ScreenUtil::kDesignSize);
        (new QVBoxLayout(window.get()))->addWidget(navigator);
        navigator->setRoutes(AppPages::routes());
        // Web pages stand in as placeholders naming their address: these suites check which page
        // opens, and no address here may be loaded.
        RoutePageFactory::instance().webView = [](const kit::Route &route, const QString &url) -> QWidget * {
            return new RoutePlaceholderPage(route.name, route.arguments, {{QStringLiteral("url"), url}});
        };
        WebPageOpener::install(
            [this](QWidget *, QString url, QString) {
                const int id = navigator->push(new RoutePlaceholderPage(QStringLiteral("CommonWebView"),
                                                                        QVariantMap{{QStringLiteral("url"), url}}),
                                               QString());
                return navigator->waitForPop(id);
            },
            [] {});
        Global::navigatorKey().attach(navigator);
        navigator->pushNamed(QStringLiteral("/home"));
        window->show();
        setAccount({}, QStringLiteral("310000"), false);
    }

    ~RouteFixture() { nastest::resetUiProcessState(); }

    static void setAccount(const QStringList &features, const QString &area, bool sub)
    {
        AreaConfig config;
        config.featureList = features;
        AreaLbsManager::instance().config = config;
        AreaLbsManager::instance().areaNo = area;
        UserInfo user;
        user.isMaster = sub ? 1 : 0;
        user.account = QStringLiteral("13800000000");
        AuthRepository::instance().setUserInfo(user);
    }

    RoutePlaceholderPage *top() const { return qobject_cast<RoutePlaceholderPage *>(navigator->currentWidget()); }
};
