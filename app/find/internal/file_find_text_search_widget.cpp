/*
 * Builds the search box, a bordered field with an optional widget beside it, and passes typing and
 * the return key to the owner's callbacks. The initial text is set before the signals are
 * connected, so building the box reports no change. Later edits and caret moves share one handler,
 * which updates the clear button before calling the owner. The handlers hold a guarded pointer,
 * because a callback may lead to the box being deleted.
 */
#include "find/internal/file_find_text_search_widget.h"

#include <widget/button/tap_area.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

FileFindTextSearchWidget::FileFindTextSearchWidget(OnChanged onChanged, std::function<void()> onSearch,
                                                   const QString &initText, bool showClose, bool autoFocus,
                                                   SuffixBuilder suffixBuilder, QWidget *parent)
    : QWidget(parent)
    , m_onChanged(std::move(onChanged))
    , m_onSearch(std::move(onSearch))
    , m_showClose(showClose)
    , m_autoFocus(autoFocus)
    , m_input(new QLineEdit)
    , m_clear(new TapArea)
{
    const FileLayoutSizes &sizes = fileLayoutSizes();
    setObjectName(QStringLiteral("findSearchBox"));
    setFixedHeight(sizes.kToolbarBottomHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The bordered field: magnifier, text, clear button.
    auto *field = new QWidget;
    field->setObjectName(QStringLiteral("findSearchField"));
    field->setAttribute(Qt::WA_StyledBackground);
    field->setFixedHeight(32_h);
    // The radius is half the field's 32_h height, which makes the ends round.
    field->setStyleSheet(QStringLiteral("#findSearchField{background:white;border:1px solid rgba(158,158,158,128);"
                                        "border-radius:%1px;}")
                             .arg(16_h));
    auto *fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(10_w, 0, 0, 0);
    fieldRow->setSpacing(0);
    auto *icon = new QLabel;
    icon->setFixedSize(18_h, 18_h);
    icon->setPixmap(
        PackageAssetImage(QStringLiteral("assets/images/find/ic_file_search.png")).pixmap(QSize(18_h, 18_h)));
    fieldRow->addWidget(icon);
    fieldRow->addSpacing(5_w);

    m_input->setObjectName(QStringLiteral("findSearchInput"));
    m_input->setText(initText);
    m_input->setPlaceholderText(QStringLiteral("输入关键字搜索"));
    m_input->setFrame(false);
    m_input->setFont(WidgetStyle::makeFont(14_sp));
    // The layout already leaves 5_w after the magnifier; the padding adds the remaining 3_w, so
    // the text area starts 8_w from it.
    m_input->setStyleSheet(
        QStringLiteral("QLineEdit{background:transparent;color:#333333;padding-left:%1px;}").arg(8_w - 5_w));
    m_input->setCursorPosition(int(initText.size()));
    fieldRow->addWidget(m_input, 1);

    m_clear->setObjectName(QStringLiteral("findSearchClear"));
    m_clear->setFixedSize(20_w, 20_w);
    m_clear->setCursor(Qt::PointingHandCursor);
    auto *clearImage = new QLabel(m_clear);
    clearImage->setPixmap(
        PackageAssetImage(QStringLiteral("assets/images/file/ic_input_clear.png")).pixmap(QSize(18_w, 18_w)));
    clearImage->setGeometry(1_w, 1_w, 18_w, 18_w);
    clearImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    fieldRow->addWidget(m_clear);
    fieldRow->addSpacing(4_w);
    row->addWidget(field, 1);

    // The builder runs before the signals are connected and before the clear button's first
    // update. Without a builder, or when it returns null, plain space keeps the field off the
    // right edge.
    QWidget *suffix = suffixBuilder ? suffixBuilder(this) : nullptr;
    if (suffix) {
        row->addWidget(suffix);
    } else {
        row->addSpacing(5_w + 12_w);
    }

    QPointer<FileFindTextSearchWidget> self(this);
    m_clear->onTap = [self] {
        if (!self)
            return;
        self->m_input->clear();
        // Clearing reports the empty text at once through textChanged; only the focus waits. The
        // box is the timer's context object, so the call is dropped if the box goes first.
        QTimer::singleShot(self->m_refocusDelayMs, self.data(), [self] {
            if (self)
                self->m_input->setFocus(Qt::OtherFocusReason);
        });
    };
    // Typing one letter changes both text and caret, so the owner can be called twice with the
    // same text, and moving the caret alone repeats it as well. The callback has to tolerate
    // repeats.
    const auto changed = [self] {
        if (!self)
            return;
        self->updateClear();
        if (self->m_onChanged)
            self->m_onChanged(self->m_input->text());
    };
    connect(m_input, &QLineEdit::textChanged, this, changed);
    connect(m_input, &QLineEdit::cursorPositionChanged, this, changed);
    connect(m_input, &QLineEdit::returnPressed, this, [self] {
        if (!self)
            return;
        if (self->m_onSearch)
            self->m_onSearch();
        // Checked again because the search callback may have deleted the box.
        if (self)
            self->m_input->setFocus(Qt::OtherFocusReason);
    });
    // No signal has fired for the initial text, so the button's state is set here by hand. By now
    // the button sits in the field; shown without a parent it would open as a window of its own.
    updateClear();
}

QString FileFindTextSearchWidget::text() const
{
    return m_input->text();
}

void FileFindTextSearchWidget::updateClear()
{
    m_clear->setVisible(m_showClose && !m_input->text().isEmpty());
}

void FileFindTextSearchWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is taken on the first show only; hiding the box and showing it again leaves the focus
    // where it is.
    if (m_autoFocus && !m_focusedOnce) {
        m_focusedOnce = true;
        m_input->setFocus(Qt::OtherFocusReason);
    }
}
