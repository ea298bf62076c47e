/*
 * Keeps one process-wide builder, the default one at first, that turns build error details into a
 * replacement widget.
 */
#include "kit/error_widget.h"

#include <QLabel>

namespace kit {

namespace {
ErrorWidget::Builder &current()
{
    static ErrorWidget::Builder builder = &ErrorWidget::defaultBuilder;
    return builder;
}
}  // namespace

ErrorWidget::Builder ErrorWidget::builder()
{
    return current();
}

void ErrorWidget::setBuilder(Builder builder)
{
    // An empty function brings the default back, so the stored builder can be called without a
    // check.
    current() = builder ? std::move(builder) : Builder(&ErrorWidget::defaultBuilder);
}

QWidget *ErrorWidget::defaultBuilder(const BuildErrorDetails &details)
{
    // Created without a parent: the caller takes ownership.
    auto *label = new QLabel(details.error);
    label->setObjectName(QStringLiteral("errorWidget"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("background:#D50000;color:#FFFF00;"));
    return label;
}

}  // namespace kit
