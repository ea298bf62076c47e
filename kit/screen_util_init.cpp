/*
 * Hosts one built child edge to edge and passes each non-empty resize to ScreenUtil before
 * emitting screenSizeChanged, so listeners already read the new scales.
 */
#include "kit/screen_util_init.h"

#include "kit/screen_util.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace kit {

ScreenUtilInit::ScreenUtilInit(QSize designSize, std::function<QWidget *()> builder, QWidget *parent)
    : QWidget(parent), m_designSize(designSize)
{
    setObjectName(QStringLiteral("screenUtilInit"));
    // Has to come before the builder runs: design units converted while the child is being built
    // use the scales set here.
    ScreenUtil::init(size().isEmpty() ? designSize : size(), designSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_child = builder ? builder() : nullptr;
    if (m_child)
        layout->addWidget(m_child);
}

void ScreenUtilInit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().isEmpty())
        return;
    ScreenUtil::init(event->size(), m_designSize);
    emit screenSizeChanged(event->size());
}

}  // namespace kit
