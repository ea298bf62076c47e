/*
 * Builds the guide page in its constructor: a fixed bar with a back control and a title, and
 * beneath it a browser view that takes the remaining height. The view gets a CommonWebPage without
 * a hook, so its navigations are judged by the scheme rule alone. Loading starts last, once that
 * page is installed.
 */
#include "webview/internal/nas_pc_introduce_page.h"

#include "webview/internal/common_web_page.h"

#include <core/config/config.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

using namespace WidgetStyle;

NasPCIntroducePage::NasPCIntroducePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pcIntroducePage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#pcIntroducePage{background:white;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(44_h);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("pcIntroduceBack"));
    back->setIcon(PackageAssetImage(QStringLiteral("assets/images/icon_back.png")).icon());
    back->setIconSize(QSize(10_w, 18_w));
    back->setFixedSize(10_w + 16_w + 8_w, 44_h);
    back->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:8px;}"));
    connect(back, &QToolButton::clicked, this, [] { navigateBack(); });
    row->addWidget(back);
    auto *title = new QLabel(Config::productName() + QStringLiteral("极速使用"), bar);
    title->setObjectName(QStringLiteral("pcIntroduceTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(makeFont(17_sp, 500));
    title->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFF333333)));
    row->addWidget(title, 1);
    // A gap as wide as the back button balances it, so the title's centre is the bar's centre;
    // setFixedSize has already made width() correct here.
    row->addSpacing(back->width());
    column->addWidget(bar);

    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("pcIntroduceBrowser"));
    // This must come before the load, since setPage replaces the page that m_view->page() returns.
    // The view is its parent and so deletes it.
    m_view->setPage(new CommonWebPage({}, m_view));
    column->addWidget(m_view, 1);
    m_view->page()->load(QUrl(Config::pcIntroduceUrl()));
}
