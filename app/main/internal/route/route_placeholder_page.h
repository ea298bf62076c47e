#pragma once

#include <QVariant>
#include <QWidget>

/**
 * The page a route opens while its real page does not exist yet: it names the route, its
 * navigation arguments and the values its entry built the page with.
 * Object name "routePlaceholder".
 */
class RoutePlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    RoutePlaceholderPage(QString route, QVariant arguments, QVariantMap values = {}, QWidget *parent = nullptr);

    const QString &route() const { return m_route; }
    const QVariant &arguments() const { return m_arguments; }
    // What the route's entry handed the page (title, root folder, tag ...).
    const QVariantMap &values() const { return m_values; }

private:
    QString m_route;
    QVariant m_arguments;
    QVariantMap m_values;
};
