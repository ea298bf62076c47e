/*
 * Creates the move notifier in a provider scope on this widget, where of() finds it from a widget
 * below, then builds the child.
 */
#include "filelist/widget/file_movement_provider.h"

#include <kit/provider.h>

#include <QVBoxLayout>

FileMovementProvider::FileMovementProvider(std::function<QWidget *()> builder, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fileMovementProvider"));
    // Created and adopted before builder() runs, so code running while the child is built can
    // already reach it.
    m_notifier = kit::ProviderScope::install(this)->create(new FileMovementNotifier());
    // Code without a widget of its own (view models) reaches the same instance.
    FileMovementNotifier::adopt(m_notifier);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (builder) {
        if (QWidget *child = builder())
            layout->addWidget(child);
    }
}

FileMovementNotifier *FileMovementProvider::of(const QWidget *context)
{
    return context ? kit::Provider::of<FileMovementNotifier>(context) : nullptr;
}
