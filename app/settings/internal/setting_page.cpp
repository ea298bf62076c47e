/*
 * Lays out three tappable rows in a scroll area and keeps the cache row in step with the view
 * model. The permission and feedback rows push named routes on the global navigator, while the
 * cache row starts clearCache in m_work. The view model's changed signal drives render, which
 * swaps the size label for the spinner while loading() is true.
 */
#include "settings/internal/setting_page.h"

#include "settings/internal/setting_item.h"

#include <backup/setting/setting_vmodel.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/global.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace WidgetStyle;

namespace {

// The activity indicator of the cache row: twelve spokes turning.
class Spinner : public QWidget
{
public:
    explicit Spinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(22_w, 22_h);
        // One step each 80 ms and twelve steps a turn make a full turn in about 960 ms.
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 12;
            update();
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        const double r = std::min(width(), height()) / 2.0;
        for (int i = 0; i < 12; ++i) {
            QColor c = argb(0xFF8E8E93);
            // Opacity runs from 0.25 at spoke m_step up to 1.0 at the spoke just before it. With
            // m_step 3, spoke 3 gives 0 / 11 and spoke 2 gives 11 / 11. Adding 12 keeps the
            // remainder from going negative when i is below m_step.
            c.setAlphaF(0.25 + 0.75 * (((i - m_step + 12) % 12) / 11.0));
            p.setPen(QPen(c, std::max(1.5, r / 5), Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
            p.rotate(30);
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

void openRoute(const char *name)
{
    // Without a current navigator the tap does nothing.
    if (kit::Navigator *navigator = Global::currentState())
        navigator->pushNamed(QString::fromLatin1(name));
}

}  // namespace

SettingPage::SettingPage(SettingVModel *viewModel, QWidget *parent) : QWidget(parent), m_viewModel(viewModel)
{
    // The page now owns the view model and deletes it as a child. Children go in the QWidget base
    // destructor, after the page's own members, so m_work is destroyed while the model still
    // exists.
    m_viewModel->setParent(this);
    setObjectName(QStringLiteral("settingsPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#settingsPage{background:#F5F7F9;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildCommonTextAppBar(QStringLiteral("设置"), {}, this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("settingsBody"));
    body->setStyleSheet(QStringLiteral("#settingsBody{background:#F5F7F9;}"));
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10_h);

    SettingItem::Options permission;
    permission.tail = settingChevron(nullptr);
    permission.onTap = [] { openRoute("/settings/permission"); };
    auto *permissionRow = new SettingItem(QStringLiteral("系统权限管理"), permission, body);
    permissionRow->setObjectName(QStringLiteral("settingsPermissionRow"));
    rows->addWidget(permissionRow);

    // The tail starts without a parent; the SettingItem made below adopts it. Options is copied on
    // the way in, but the tail is a plain pointer, so both copies name the same widget.
    auto *tail = new QWidget;
    auto *tailRow = new QHBoxLayout(tail);
    tailRow->setContentsMargins(0, 0, 0, 0);
    m_size = new QLabel(tail);
    m_size->setObjectName(QStringLiteral("settingsCacheSize"));
    m_size->setFont(makeFont(16_sp));
    m_size->setStyleSheet(QStringLiteral("color:#666666;"));
    m_indicator = new Spinner(tail);
    m_indicator->setObjectName(QStringLiteral("settingsCacheIndicator"));
    tailRow->addWidget(m_size);
    tailRow->addWidget(m_indicator);
    SettingItem::Options cache;
    cache.tail = tail;
    // The tap handler checks this guarded pointer, which turns null if the view model is deleted
    // first.
    QPointer<SettingVModel> model = m_viewModel;
    cache.onTap = [this, model] {
        if (model)
            m_work.start(model->clearCache());
    };
    auto *cacheRow = new SettingItem(QStringLiteral("清理缓存"), cache, body);
    cacheRow->setObjectName(QStringLiteral("settingsCacheRow"));
    rows->addWidget(cacheRow);

    SettingItem::Options feedback;
    feedback.tail = settingChevron(nullptr);
    feedback.onTap = [] { openRoute("/settings/feedback"); };
    auto *feedbackRow = new SettingItem(QStringLiteral("问题反馈"), feedback, body);
    feedbackRow->setObjectName(QStringLiteral("settingsFeedbackRow"));
    rows->addWidget(feedbackRow);
    // The stretch takes the leftover height, so the rows stay together at the top.
    rows->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    // The order matters: the label and spinner that render uses exist by now, the first render
    // shows the starting state, and the connection is in place before measuring starts, so a
    // change signalled during it is shown.
    connect(m_viewModel, &SettingVModel::changed, this, &SettingPage::render);
    render();
    m_work.start(m_viewModel->initCacheSize());
}

void SettingPage::render()
{
    // Exactly one of the size label and the spinner is left unhidden, so they share the same place
    // in the row.
    const bool clearing = m_viewModel->loading();
    m_size->setText(m_viewModel->cacheSize());
    m_size->setVisible(!clearing);
    m_indicator->setVisible(clearing);
}
