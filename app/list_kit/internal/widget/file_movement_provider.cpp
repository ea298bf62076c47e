/*
 * Marks a widget subtree as having access to the move notifier. The constructor registers the
 * provider and fills it with the builder's widget; of() then checks that a widget lies below a
 * provider before handing out the shared notifier.
 */
#include "list_kit/internal/widget/file_movement_provider.h"

#include "list_kit/file_movement.h"

#include <kit/provider.h>

#include <QVBoxLayout>

FileMovementProvider::FileMovementProvider(std::function<QWidget *()> builder, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fileMovementProvider"));
    // The provider lives across sessions; the notifier is the session's, looked up on each use.
    kit::ProviderScope::install(this)->provideValue<FileMovementProvider>(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (builder) {
        // An empty builder or a null child leaves the provider empty; otherwise the layout makes
        // the child its own.
        if (QWidget *child = builder())
            layout->addWidget(child);
    }
}

FileMovementNotifier *FileMovementProvider::of(const QWidget *context)
{
    if (!context || !kit::Provider::of<FileMovementProvider>(context))
        return nullptr;
    return &FileMovementNotifier::shared();
}

QWidget *buildFileMovementProvider(std::function<QWidget *()> builder)
{
    return new FileMovementProvider(std::move(builder));
}
