/*
 * Shows a route's name in bold above a text block with its arguments and built values, one per
 * line. The constructor does all the work and the labels are never refreshed afterwards.
 */
#include "main/internal/route/route_placeholder_page.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QString describe(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("无");
    // The conversion is used to tell containers from plain values: a map holding a = 1 prints as
    // {"a":1} and a list as a JSON array, while a number or string falls through to its plain
    // text.
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isObject())
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    if (json.isArray())
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    return value.toString();
}
}  // namespace

RoutePlaceholderPage::RoutePlaceholderPage(QString route, QVariant arguments, QVariantMap values, QWidget *parent)
    : QWidget(parent), m_route(std::move(route)), m_arguments(std::move(arguments)), m_values(std::move(values))
{
    setObjectName(QStringLiteral("routePlaceholder"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    auto *name = new QLabel(m_route, this);
    name->setObjectName(QStringLiteral("routePlaceholderName"));
    QFont font = name->font();
    font.setPixelSize(18);
    font.setBold(true);
    name->setFont(font);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    QStringList lines{QStringLiteral("参数：") + describe(m_arguments)};
    // QVariantMap iterates in key order, so the lines are sorted by key whatever order the entry
    // inserted them in.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        lines << it.key() + QStringLiteral("：") + describe(it.value());
    auto *details = new QLabel(lines.join(QLatin1Char('\n')), this);
    details->setObjectName(QStringLiteral("routePlaceholderDetails"));
    details->setWordWrap(true);
    details->setAlignment(Qt::AlignCenter);
    layout->addWidget(details);
}
