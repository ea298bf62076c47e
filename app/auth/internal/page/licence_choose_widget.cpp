/*
 * Builds the consent line out of one rich-text label and a check box laid over its left edge. A
 * clicked link leaves as linkOpened() with a title and address from Config, and a toggle of the
 * box leaves as consentChanged(). Each resize fits the label to the new width and derives the
 * widget's minimum height from it.
 */
#include "auth/internal/page/licence_choose_widget.h"

#include "auth/page/check_box_widget.h"

#include <core/config/config.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QLabel>

using namespace WidgetStyle;

LicenceChooseWidget::LicenceChooseWidget(bool isChecked, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("licenceChooseWidget"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("consentText"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::RichText);
    m_text->setFont(makeFont(12_sp));
    // The name goes into rich text, so characters such as < or & must be escaped or they would be
    // read as markup.
    const QString product = Config::productName().toHtmlEscaped();
    const auto link = [&](const char *id, const QString &text) {
        return QStringLiteral("<a href=\"%1\" style=\"color:#018FFF;text-decoration:none;\">%2</a>")
            .arg(QLatin1String(id), text);
    };
    m_text->setText(QStringLiteral("<span style=\"color:#999999;\">已阅读并同意</span>") +
                    link("license", QStringLiteral("《") + product + QStringLiteral("授权协议》")) +
                    link("privacy", QStringLiteral("《") + product + QStringLiteral("用户隐私政策》")) +
                    link("child", QStringLiteral("《") + product + QStringLiteral("儿童隐私政策》")));
    // The ids must match those given to link() above; an id other than "license" or "privacy"
    // opens the children's policy.
    connect(m_text, &QLabel::linkActivated, this, [this](const QString &id) {
        if (id == QLatin1String("license"))
            emit linkOpened(QStringLiteral("授权协议"), Config::licenseUrl());
        else if (id == QLatin1String("privacy"))
            emit linkOpened(QStringLiteral("用户隐私政策"), Config::privacyPolicyUrl());
        else
            emit linkOpened(QStringLiteral("儿童隐私政策"), Config::childPolicyUrl());
    });
    m_box = new CheckBoxWidget(isChecked, this);
    m_box->move(0, 2_w);
    connect(m_box, &CheckBoxWidget::toggled, this, &LicenceChooseWidget::consentChanged);
    m_box->raise();
}

void LicenceChooseWidget::setChecked(bool checked)
{
    m_box->setChecked(checked);
}

void LicenceChooseWidget::resizeEvent(QResizeEvent *)
{
    const int textLeft = 16_w;
    const int textHeight = m_text->heightForWidth(width() - textLeft);
    m_text->setGeometry(textLeft, 0, width() - textLeft, textHeight);
    // Setting the minimum can cause another resize, so it is touched only when the value differs.
    const int needed = std::max(textHeight, 27_w);
    if (minimumHeight() != needed)
        setMinimumHeight(needed);
}
