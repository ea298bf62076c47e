/*
 * Builds the pictures of the notice card, the avatar and the notice list, all drawing on one fake
 * control server. The first call to server() creates that server, seeds it and signs in, so a
 * scene has to call it before it opens a page that needs the account. Card scenes stack their
 * widgets in the column from cardColumn, while list scenes first put the server in the wanted
 * state and then open listPage. The server, the sign-in, the area config, the default locale and
 * the list's controller outlive a scene, so a change made by one is met by the scenes built after
 * it.
 */
#include "home_gallery_scenes.h"

#include "tests/support/fake_notice_service.h"
#include "tests/support/fake_operator.h"
#include <home/internal/widget/auto_cycle_notice_widget.h>
#include <home/internal/widget/box_shadow.h>
#include <home/internal/widget/common_avatar_widget.h>
#include <home/page/system_notice_list_page.h>
#include <home_data/controller/system_notice_controller.h>
#include <home_data/entity/system_notice_entity.h>
#include <login/model/auth_info.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>

#include <kit/screen_util.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace {

// The fake control server for every scene, signed in to.
struct Server
{
    // Declared before notices, which takes it by reference.
    testsupport::FakeOperator op;
    testsupport::FakeNoticeService notices{op};

    Server()
    {
        notices.seedDemo();
        AuthRepository::instance().setAuthInfo(
            AuthInfo::fromJson(QJsonDocument::fromJson(op.authInfoJson()).toVariant().toMap()).value);
    }
};

Server &server()
{
    // Created on first use and deliberately never deleted, so no destructor runs at exit, when the
    // application object may already be gone.
    static Server *s = new Server();
    return *s;
}

// Starts the slide at once and never again, so a picture can be taken mid-slide.
class OneShotTimer : public NoticeCycleTimer
{
public:
    // Ignores the interval. The first call posts the callback and later calls drop theirs, so the
    // card slides once and then rests.
    void start(std::chrono::milliseconds, std::function<void()> onTimeout) override
    {
        if (m_fired)
            return;
        m_fired = true;
        // Queued, so the callback runs from the event loop after start() has returned, not inside
        // the caller that is still setting itself up.
        QMetaObject::invokeMethod(qApp, std::move(onTimeout), Qt::QueuedConnection);
    }
    // Does nothing: a callback already posted still runs.
    void stop() override {}
    bool isActive() const override { return false; }

private:
    bool m_fired = false;
};

// The demo notices as the server has them.
QList<SystemNoticeEntity> demoNotices()
{
    QVariantList list;
    for (const QJsonObject &o : server().notices.notices()) list << o.toVariantMap();
    // Goes through the entity's own parser; if that yields no value the result is an empty list.
    return SystemNoticeEntity::parseFrom(list).value.value_or(QList<SystemNoticeEntity>());
}

QVBoxLayout *cardColumn(QWidget *window)
{
    // The window owns the panel, and the panel owns the returned column. The geometry is copied
    // from the window once, so a later resize is not followed.
    auto *panel = new QWidget(window);
    panel->setObjectName(QStringLiteral("homeGalleryPanel"));
    // The id selector keeps the background on the panel; a bare rule would cascade to the cards
    // and captions inside it.
    panel->setStyleSheet(QStringLiteral("#homeGalleryPanel{background:#F5F7F9;}"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setGeometry(window->rect());
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(15_w, 20_h, 15_w, 20_h);
    column->setSpacing(0);
    panel->show();
    return column;
}

// Made without a parent; the layout it is added to gives it one.
QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color:#999999;font-size:12px;"));
    return label;
}

// Call server() first, as the controller is built on the current sign-in. The window must not have
// a layout yet, because a widget takes only one.
SystemNoticeListPage *listPage(QWidget *window)
{
    // One controller, owned by the application, serves the list scenes in turn, so what it holds
    // carries over between them. The QPointer turns null if it is deleted, and the next call then
    // makes a new one.
    static QPointer<SystemNoticeController> controller;
    if (!controller) {
        controller = new SystemNoticeController(&AuthRepository::instance().current(), qApp);
    }
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new SystemNoticeListPage(controller, {}, window);
    layout->addWidget(page);
    page->show();
    return page;
}

}  // namespace

QList<GalleryScene> homeGalleryScenes()
{
    QList<GalleryScene> list;
    list.append({QStringLiteral("home_notice_card"),
                 [](QWidget *window) {
                     QVBoxLayout *column = cardColumn(window);
                     const QList<SystemNoticeEntity> notices = demoNotices();
                     column->addWidget(caption(QStringLiteral("通知（带链接）")));
                     column->addWidget(new AutoCycleNoticeWidget(notices, {}, [] {}));
                     column->addWidget(caption(QStringLiteral("长标题")));
                     // value(1) is the second demo notice, or a default-built entity if there are
                     // fewer than two, where at(1) would assert.
                     column->addWidget(new AutoCycleNoticeWidget({notices.value(1)}, {}, [] {}));
                     column->addWidget(caption(QStringLiteral("没有通知")));
                     column->addWidget(new AutoCycleNoticeWidget({kEmptyNotice()}, {}, [] {}));
                     column->addStretch(1);
                 },
                 300, false});
    // The settle time is half the slide: the one-shot timer starts the movement when the event
    // loop first runs, so the picture catches the two notices about midway.
    list.append({QStringLiteral("home_notice_card_sliding"),
                 [](QWidget *window) {
                     QVBoxLayout *column = cardColumn(window);
                     column->addWidget(new AutoCycleNoticeWidget(
                         demoNotices(), {}, [] {}, std::make_unique<OneShotTimer>()));
                     column->addStretch(1);
                 },
                 AutoCycleNoticeWidget::kSlideMs / 2, false});
    list.append({QStringLiteral("home_avatar"),
                 [](QWidget *window) {
                     QVBoxLayout *column = cardColumn(window);
                     auto *row = new QHBoxLayout;
                     row->setSpacing(20_w);
                     // Width units on both sides keep the avatar square where the width and height
                     // scales differ.
                     const QSize size(60_w, 60_w);
                     // No address at all, which gives the default avatar; the next two load covers
                     // from the fake server, the last with a corner radius of 5_r.
                     row->addWidget(new CommonAvatarWidget(std::nullopt, size));
                     row->addWidget(new CommonAvatarWidget(server().notices.coverUrl(QStringLiteral("blue")), size));
                     CommonAvatarWidget::Options rounded;
                     rounded.borderRadius = 5_r;
                     row->addWidget(
                         new CommonAvatarWidget(server().notices.coverUrl(QStringLiteral("orange")), size, rounded));
                     row->addStretch(1);
                     column->addWidget(caption(QStringLiteral("默认头像 · 圆形 · 圆角")));
                     column->addSpacing(10_h);
                     column->addLayout(row);
                     column->addSpacing(20_h);
                     column->addWidget(caption(QStringLiteral("卡片阴影")));
                     CommonAvatarWidget::Options shadowed;
                     shadowed.shadow = commonShadow();
                     column->addWidget(
                         new CommonAvatarWidget(server().notices.coverUrl(QStringLiteral("green")), size, shadowed));
                     column->addStretch(1);
                 },
                 900, false});
    list.append({QStringLiteral("notice_list"),
                 [](QWidget *window) {
                     // Puts the demo notices back and the server up again, since notice_list_empty
                     // and notice_list_offline leave it emptied or stopped.
                     server().notices.seedDemo();
                     server().op.control().restart();
                     // As the demo operator's area: a notice without a cover shows its picture.
                     AreaConfig config = AreaLbsManager::instance().config.value_or(AreaConfig());
                     // Only the picture is changed on a copy of the current config, or of a
                     // default one if none is set. The copy is then stored in the singleton and
                     // stays there after the scene.
                     config.avatar = server().notices.areaAvatarUrl();
                     AreaLbsManager::instance().config = config;
                     listPage(window);
                 },
                 1800, false});
    list.append({QStringLiteral("notice_list_empty"),
                 [](QWidget *window) {
                     // Empties the shared server, and demoNotices() reads the same list, so the
                     // card scenes need to be built before this one.
                     server().notices.setNotices({});
                     listPage(window);
                 },
                 1200, false});
    list.append({QStringLiteral("notice_list_offline"),
                 [](QWidget *window) {
                     // Stopped before the page exists, so its first load already fails. It stays
                     // stopped for later scenes unless they restart it.
                     server().op.control().stop();
                     // The module speaks Chinese here, as the host sets it.
                     QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
                     // QLocale() picks up the default set just above. The window was created
                     // earlier and would keep its old locale; the page inherits the new one as its
                     // child.
                     window->setLocale(QLocale());
                     listPage(window);
                 },
                 1200, false});
    return list;
}
