/*
 * Builds a text box with a counter in its corner and a submit button, and sends the text through
 * the feedback view model. An edit runs onTextChanged(), which cuts the text to the limit and then
 * sets the counter and the button's colour from what is left. A tap on the button runs onTap() as
 * a coroutine in m_work, which reports the result through submitted and leaves the page only after
 * a successful send. The limit, the counter's wording and the test for text that can be sent come
 * from FeedbackVModel, so the page holds no copy of those rules.
 */
#include "settings/internal/feedback_page.h"

#include <widget/appbar/common_text_app_bar.h>
#include <widget/loading/common_toast.h>
#include <widget/widget_style.h>

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {
constexpr int kInset = 15;
constexpr quint32 kBoxFill = 0xFFF8F8F8;
// The submit button's fill when the text can be sent; kIdle is its fill when it cannot.
constexpr quint32 kReady = 0xFF109DFF;
constexpr quint32 kIdle = 0xFFCFD1D3;
}  // namespace

FeedbackPage::FeedbackPage(FeedbackVModel::Sender sender, QWidget *parent)
    : QWidget(parent), m_model(new FeedbackVModel(std::move(sender), this))
{
    setObjectName(QStringLiteral("feedbackPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#feedbackPage{background:white;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildCommonTextAppBar(QStringLiteral("问题反馈"), {}, this));

    auto *content = new QVBoxLayout;
    content->setContentsMargins(kInset, kInset, kInset, kInset);
    content->setSpacing(0);

    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("feedbackBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#feedbackBox{background:%1;border-radius:5px;}").arg(css(kBoxFill)));
    box->setFixedHeight(250);
    auto *boxGrid = new QGridLayout(box);
    boxGrid->setContentsMargins(0, 0, 0, 0);
    m_input = new QPlainTextEdit(box);
    m_input->setObjectName(QStringLiteral("feedbackInput"));
    m_input->setPlaceholderText(QStringLiteral("请输入您的问题……"));
    m_input->setFrameShape(QFrame::NoFrame);
    m_input->setFont(makeFont(16));
    // The first arg() call fills %1 and %2 with the colours, the second puts 15 - 4 = 11 into all
    // three %3. With the text document's default margin of 4 the text starts 15 from the edge. The
    // 30px at the bottom leave room for the counter.
    m_input->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;color:%2;padding-left:%3px;padding-top:%3px;"
                                          "padding-right:%3px;padding-bottom:30px;}")
                               .arg(css(kBoxFill), css(0xFF333333))
                               .arg(kInset - 4));
    QPalette palette = m_input->palette();
    palette.setColor(QPalette::PlaceholderText, argb(0xFFCCCCCC));
    m_input->setPalette(palette);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    boxGrid->addWidget(m_input, 0, 0);
    m_counter = new QLabel(FeedbackVModel::counterText({}), box);
    m_counter->setObjectName(QStringLiteral("feedbackCounter"));
    m_counter->setFont(makeFont(14));
    m_counter->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(css(0xFF999999)));
    m_counter->setContentsMargins(0, 0, kInset, kInset);
    // Shares the input's grid cell, so it lies over the field; as the later sibling it is stacked
    // on top.
    boxGrid->addWidget(m_counter, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    content->addWidget(box);
    content->addSpacing(45);

    m_submit = new QPushButton(QStringLiteral("提交"), this);
    m_submit->setObjectName(QStringLiteral("feedbackSubmit"));
    m_submit->setFixedHeight(40);
    m_submit->setFont(makeFont(16, 500));
    m_submit->setCursor(Qt::PointingHandCursor);
    content->addWidget(m_submit, 0, Qt::AlignHCenter);
    content->addStretch(1);
    column->addLayout(content, 1);

    connect(m_input, &QPlainTextEdit::textChanged, this, &FeedbackPage::onTextChanged);
    connect(m_submit, &QPushButton::clicked, this, [this] { m_work.start(onTap()); });
    // No edit has happened yet, so this call gives the button its first colour and property.
    onTextChanged();
}

void FeedbackPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // 375 stands in for a page that has no width yet; the button is 60 narrower, so 375 gives 315.
    const int width = this->width() > 0 ? this->width() : 375;
    m_submit->setFixedWidth(std::max(1, width - 60));
    m_input->setFocus();
}

// The counter and the button are set from the field's text after the cut, never from the longer
// text that came in.
void FeedbackPage::onTextChanged()
{
    const QString text = m_input->toPlainText();
    const QString limited = FeedbackVModel::limited(text);
    if (limited != text) {
        // Typed or pasted past the limit: keep the first 100 characters, caret at the end.
        const QSignalBlocker block(m_input);
        // Without the blocker above, setPlainText() would emit textChanged and enter this method
        // again. It also leaves the caret at the start, hence the move.
        m_input->setPlainText(limited);
        m_input->moveCursor(QTextCursor::End);
    }
    const QString shown = m_input->toPlainText();
    m_counter->setText(FeedbackVModel::counterText(shown));
    const bool ready = FeedbackVModel::canSubmit(shown);
    // The button stays enabled when the text is not ready: a tap still reaches onTap(), and the
    // view model's submit() gives the answer.
    m_submit->setProperty("ready", ready);
    m_submit->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:10px;}")
                                .arg(css(ready ? kReady : kIdle)));
}

void FeedbackPage::mousePressEvent(QMouseEvent *event)
{
    // A tap outside the field and the button hides the keyboard; the text stays.
    m_input->clearFocus();
    QWidget::mousePressEvent(event);
}

QCoro::Task<void> FeedbackPage::onTap()
{
    QPointer<FeedbackPage> self(this);
    // The text is read before the wait, so typing during the send does not change what is sent.
    const FeedbackSubmitResult result = co_await m_model->submit(m_input->toPlainText());
    if (!self)
        co_return;
    if (result == FeedbackSubmitResult::sent) {
        CommonToast::show(QStringLiteral("提交成功"));
        // Goes out before navigateBack(), so listeners hear the result while the page is still
        // open.
        emit submitted(result);
        navigateBack();
        co_return;
    }
    // Another result is only reported: the page stays open and shows no toast of its own.
    emit submitted(result);
}
