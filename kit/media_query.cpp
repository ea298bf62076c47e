/*
 * Wraps a child in a layout without margins and answers lookups from widgets below by walking up
 * their parents.
 */
#include "kit/media_query.h"

#include <QVBoxLayout>

namespace kit {

MediaQuery::MediaQuery(MediaQueryData data, QWidget *child, QWidget *parent) : QWidget(parent), m_data(data)
{
    setObjectName(QStringLiteral("mediaQuery"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

MediaQueryData MediaQuery::of(const QWidget *widget)
{
    // The walk starts at the widget itself, so a media query passed in answers with its own data.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *query = qobject_cast<const MediaQuery *>(w))
            return query->data();
    }
    return MediaQueryData{};
}

}  // namespace kit
