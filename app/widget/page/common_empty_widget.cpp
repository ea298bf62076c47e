/*
 * Lays the page out once, in the constructor, as a column anchored to the top by fixed gaps and a
 * final stretch. Missing optional arguments fall back to the default image, a hidden description
 * or the default gap above the action. Of the arguments, only the image path is kept as a member.
 */
#include "widget/page/common_empty_widget.h"

#include "widget/package_asset_image.h"
#include "widget/widget_style.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// A centred label of at most two lines (the caller sets its insets, then limitLines).
QLabel *centredText(const QString &text, const WidgetStyle::TextStyle &style, const QString &name)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    style.apply(label);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

void limitLines(QLabel *label)
{
    const QMargins m = label->contentsMargins();
    // With a line spacing of 20 and insets of 12 and 0 the cap is 40 + 12 + 2 = 54. Insets set
    // after this call would eat into the room for the two lines.
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 2 + m.top() + m.bottom() + 2);
}

}  // namespace

CommonEmptyWidget::CommonEmptyWidget(QString title, std::optional<QString> imagePath,
                                     std::optional<QString> description, QWidget *action,
                                     std::optional<int> actionSpacing, QWidget *parent)
    : QWidget(parent), m_imagePath(imagePath.value_or(kDefaultImage))
{
    using namespace WidgetStyle;
    setObjectName(QStringLiteral("commonEmptyWidget"));
    // A child widget does not fill itself from its palette by default, so the white needs this
    // flag.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(156_h);
    auto *image = new QLabel;
    image->setObjectName(QStringLiteral("emptyImage"));
    image->setFixedSize(150_w, 150_w);
    // Expanding covers the square: a 300x200 source becomes 225x150, and the fixed-size label cuts
    // off the surplus width.
    image->setPixmap(PackageAssetImage(m_imagePath).pixmap(QSize(150_w, 150_w), Qt::KeepAspectRatioByExpanding));
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addSpacing(20_h);

    auto *titleLabel = centredText(title, TextStyle{14, 400, 0xFF666666}, QStringLiteral("emptyTitle"));
    titleLabel->setContentsMargins(70_w, 0, 70_w, 0);
    limitLines(titleLabel);
    column->addWidget(titleLabel);

    auto *descriptionLabel = centredText(description.value_or(QString()), TextStyle{12, 400, 0xFF999999},
                                         QStringLiteral("emptyDescription"));
    descriptionLabel->setContentsMargins(90_w, 12_h, 90_w, 0);
    limitLines(descriptionLabel);
    // A missing and an empty description are treated alike. The hidden label takes no room in the
    // column, its top inset included.
    descriptionLabel->setVisible(description && !description->isEmpty());
    column->addWidget(descriptionLabel);

    if (action) {
        // The gap is added only with an action, so a null one leaves no blank space.
        column->addSpacing(actionSpacing.value_or(40_h));
        column->addWidget(action, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}
