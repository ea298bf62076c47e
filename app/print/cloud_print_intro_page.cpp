/*
 * Builds the consent page in its constructor and keeps the print service behind the tick box. A
 * toggle of the box runs render(), which recolours the button; a press starts confirm(), which
 * checks the box, stores the agreement and then hands over to CloudPrintManager. The two links
 * open pages on the configured print host and do not change the consent.
 */
#include "print/cloud_print_intro_page.h"

#include "print/cloud_print_manager.h"
#include "print/user_local_store.h"

#include <auth/page/check_box_widget.h>
#include <core/config/config.h>
#include <webview/open_web_view.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/package_asset_image.h>

#include <kit/screen_util.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QString kDescription = QStringLiteral(
    "        杭州印鸽科技有限公司是⼀家集研发、⽣产、销售于⼀体的科技化供应链公司，提供将图像定制成各类图⽚衍⽣品，"
    "⽀持在线一键传图、一键定制、一键下单、一键⽣产、一键发货，商品种类100多种。");

// The print service's page at the path, on the configured print address's host.
QString servicePage(const QString &path)
{
    // Scheme, host and port stay, while the path is replaced and the null query removes the old
    // one with its question mark: a configured "/index?x=1" becomes "/user_privacy". The path must
    // begin with a slash, or the address with a host becomes invalid.
    QUrl address(Config::cloudPrintURL());
    address.setPath(path);
    address.setQuery(QString());
    return address.toString();
}

// Gives a label the look of a link only; the taps are handled by the TapFilter that the
// constructor installs on it.
QLabel *link(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setCursor(Qt::PointingHandCursor);
    QFont font = label->font();
    font.setPixelSize(kit::ScreenUtil::sp(12));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #018FFF;"));
    return label;
}

// A label that reports a tap.
class TapFilter : public QObject
{
public:
    TapFilter(std::function<void()> onTap, QObject *parent) : QObject(parent), m_onTap(std::move(onTap)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The release of any mouse button counts as a tap. The base filter returns false, so the
        // label still gets the event.
        if (event->type() == QEvent::MouseButtonRelease)
            m_onTap();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onTap;
};
}  // namespace

CloudPrintIntroPage::CloudPrintIntroPage(LoginState *login, QWidget *parent) : QWidget(parent), m_login(login)
{
    setObjectName(QStringLiteral("cloudPrintIntroPage"));
    // A child widget does not fill its own background by default; with this it is painted in the
    // palette's Window colour, set to white below.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildCommonTextAppBar(QStringLiteral("云冲印功能提示"), {}, this));

    auto *body = new QWidget(this);
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(kit::ScreenUtil::w(15), kit::ScreenUtil::h(40), kit::ScreenUtil::w(15), 0);
    content->setSpacing(0);
    auto *logo = new QLabel(body);
    logo->setObjectName(QStringLiteral("printLogo"));
    const int side = kit::ScreenUtil::w(75);
    logo->setPixmap(PackageAssetImage(QStringLiteral("assets/images/file/ic_print_business_logo.png"))
                        .pixmap(QSize(side, side), Qt::KeepAspectRatio, devicePixelRatioF()));
    content->addWidget(logo, 0, Qt::AlignHCenter);
    content->addSpacing(kit::ScreenUtil::w(15));
    // Rich text for the line height; the leading spaces of the first line are kept.
    // The text's radical forms of 一, 生, 片 and 支 have no glyph in common fonts: shown as the
    // characters they stand for; everything else as written.
    QString shown;
    // Only the Kangxi radicals block, U+2F00 to U+2FDF, is normalized: U+2F63 becomes U+751F, the
    // ordinary 生. Normalizing the whole text this way would also turn its full-width commas into
    // ASCII ones.
    for (const QChar c : kDescription)
        shown += (c.unicode() >= 0x2F00 && c.unicode() <= 0x2FDF) ? QString(c).normalized(QString::NormalizationForm_KC)
                                                                  : QString(c);
    // Escaping comes before the entities are added, since it would turn their ampersands into
    // visible text. It leaves spaces alone, so they can still be counted afterwards.
    QString html = shown.toHtmlEscaped();
    // The index of the first character that is not a space equals the number of leading spaces.
    // The text starts with 8, so 8 non-breaking spaces replace them; HTML would drop ordinary ones
    // at the start of a paragraph.
    const qsizetype indent = html.indexOf(QRegularExpression(QStringLiteral("[^ ]")));
    html = QStringLiteral("&nbsp;").repeated(indent) + html.mid(indent);
    auto *description =
        new QLabel(QStringLiteral("<p style=\"line-height:160%\">") + html + QStringLiteral("</p>"), body);
    description->setObjectName(QStringLiteral("printDescription"));
    description->setTextFormat(Qt::RichText);
    description->setWordWrap(true);
    QFont font = description->font();
    font.setPixelSize(kit::ScreenUtil::sp(16));
    description->setFont(font);
    description->setStyleSheet(QStringLiteral("color: #222222;"));
    content->addWidget(description);
    // Takes up the spare height, which keeps the button and the agreement row at the bottom.
    content->addStretch(1);

    m_button = new QPushButton(QStringLiteral("我已知晓"), body);
    m_button->setObjectName(QStringLiteral("printAgreeButton"));
    m_button->setFixedHeight(kit::ScreenUtil::h(48));
    m_button->setCursor(Qt::PointingHandCursor);
    QFont buttonFont = m_button->font();
    buttonFont.setPixelSize(kit::ScreenUtil::sp(17));
    m_button->setFont(buttonFont);
    content->addWidget(m_button);

    auto *agreement = new QWidget(body);
    auto *row = new QHBoxLayout(agreement);
    row->setContentsMargins(0, kit::ScreenUtil::h(6), 0, 0);
    row->setSpacing(0);
    // Starts ticked, so the button is in its active colours when the page first appears.
    m_box = new CheckBoxWidget(true, agreement);
    auto *lead = new QLabel(QStringLiteral("上传照片即视为您同意"), agreement);
    QFont small = lead->font();
    small.setPixelSize(kit::ScreenUtil::sp(12));
    lead->setFont(small);
    lead->setStyleSheet(QStringLiteral("color: #999999;"));
    QLabel *user = link(QStringLiteral("《印鸽服务使用协议》"), QStringLiteral("printUserAgreement"), agreement);
    QLabel *privacy = link(QStringLiteral("《隐私协议》"), QStringLiteral("printPrivacy"), agreement);
    // This stretch and the one after the last link share the spare width, which centres the row.
    row->addStretch();
    // The box draws its mark in its top-left corner: the texts line up with the mark.
    row->addWidget(m_box, 0, Qt::AlignTop);
    row->addWidget(lead, 0, Qt::AlignTop);
    row->addWidget(user, 0, Qt::AlignTop);
    row->addWidget(privacy, 0, Qt::AlignTop);
    row->addStretch();
    content->addWidget(agreement);
    content->addSpacing(kit::ScreenUtil::h(73));
    column->addWidget(body, 1);

    QPointer<CloudPrintIntroPage> self(this);
    // The label owns its filter, so the two go together. The filter's callback holds the page
    // through a guarded pointer and does nothing once the page is gone.
    user->installEventFilter(new TapFilter(
        [self] {
            // Nothing is set in the options, so the agreement page gets no script channel and no
            // login from here.
            JavascriptOpts opts;
            if (self)
                self->m_work.start(openWebView(self, servicePage(QStringLiteral("/user_agreement")),
                                               QStringLiteral("印鸽服务使用协议"), opts));
        },
        user));
    privacy->installEventFilter(new TapFilter(
        [self] {
            JavascriptOpts opts;
            if (self)
                self->m_work.start(openWebView(self, servicePage(QStringLiteral("/user_privacy")),
                                               QStringLiteral("印鸽隐私协议"), opts));
        },
        privacy));
    connect(m_box, &CheckBoxWidget::toggled, this, &CloudPrintIntroPage::render);
    connect(m_button, &QPushButton::clicked, this, [this] { m_work.start(confirm()); });
    // No toggle has been reported yet, so the first look is drawn by hand. Both the box and the
    // button must exist by now, as render() reads one and styles the other.
    render();
}

bool CloudPrintIntroPage::agreed() const
{
    // The box is the only record of the consent on this page; render() and confirm() both ask it
    // through here, so colour and behaviour agree.
    return m_box->isChecked();
}

void CloudPrintIntroPage::render()
{
    const QString fill = agreed()
                             ? QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1ABCFF, stop:1 #018FFF)")
                             : QStringLiteral("#DDDDDD");
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border: none; border-radius: %1px; background: %2; }")
            .arg(kit::ScreenUtil::r(5))
            .arg(fill));
}

QCoro::Task<> CloudPrintIntroPage::confirm()
{
    // The button stays enabled while grey, so a press still arrives here and has to be turned
    // away.
    if (!agreed())
        co_return;
    // The agreement is written before the print page opens. An empty result ends the attempt with
    // this page still showing, so the user can press again.
    const std::optional<bool> stored =
        UserLocalStore::instance().writeKValue(m_login, UserLocalStore::kPrintProtoAgreed, true);
    if (!stored)
        co_return;
    // The last argument asks for this page to be replaced. openPrintWeb() returns at once for a
    // null login and reads the mobile number before it first suspends.
    co_await CloudPrintManager::shared().openPrintWeb(m_login, this, true);
}
