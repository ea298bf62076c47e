/*
 * Runs a dialog for entering one name and keeps the accepted text and selection in m_value, not
 * just in the widget. open() builds the widgets and the route; from then on a text change goes to
 * onTextEdited(), which formats it against m_value, writes a correction back if there is one and
 * calls refresh() to update the buttons and the error line. Confirm and the return key report
 * through the callback, while cancel reports through the route's result, which show() awaits. The
 * widgets are handed to the route, so this object holds them in QPointers and checks them before
 * use.
 */
#include "widget/input/common_input_dialog.h"

#include "widget/dialog/dialog_route.h"
#include "widget/dialog/margin_widget.h"
#include "widget/input/input_limiting_text_input_formatter.h"
#include "widget/internal/dialog/dialog_card.h"
#include "widget/package_asset_image.h"
#include "widget/widget_style.h"
#include <core/utils/string_util.h>

#include <kit/screen_util.h>
#include <platform/platform_os.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {

// Removes every match of the pattern, keeping the selection and composing range on the same
// characters.
TextEditingValue denyFilter(const TextEditingValue &value, const QRegularExpression &pattern)
{
    QString out;
    // removedBefore[i] counts the characters dropped ahead of index i; the extra entry serves an
    // offset at the very end. With ":" denied, "a:b" gives 0, 0, 1, 1, so a cursor at 3 moves to 2
    // and one at 2 moves to 1.
    QList<int> removedBefore(value.text.size() + 1, 0);
    int removed = 0;
    for (qsizetype i = 0; i < value.text.size(); ++i) {
        removedBefore[i] = removed;
        // Each UTF-16 unit is tested on its own, so the pattern has to match single units; a
        // sequence of several would not be found.
        const QString one = value.text.mid(i, 1);
        if (pattern.match(one).hasMatch())
            ++removed;
        else
            out.append(one);
    }
    removedBefore[value.text.size()] = removed;
    if (!removed)
        return value;
    // A negative offset means "absent" and is kept; an offset past the end uses the last entry
    // instead of reading beyond the list.
    auto map = [&](int offset) {
        return offset < 0 ? offset : offset - removedBefore[std::min<qsizetype>(offset, value.text.size())];
    };
    TextEditingValue result;
    result.text = out;
    result.selection = {map(value.selection.baseOffset), map(value.selection.extentOffset)};
    result.composing =
        value.composing.isValid() ? TextRange{map(value.composing.start), map(value.composing.end)} : TextRange{};
    return result;
}

// Strips U+0020 only; tabs and other white space stay. It is applied when a name is reported, so
// the field itself goes on showing its spaces.
QString withoutSpaces(QString text)
{
    return text.remove(QChar(u' '));
}

TextEditingValue readField(const QLineEdit *field)
{
    // The composing range stays invalid, because QLineEdit::text() does not include uncommitted
    // input-method text.
    TextEditingValue v;
    v.text = field->text();
    const int cursor = field->cursorPosition();
    if (field->hasSelectedText()) {
        const int start = field->selectionStart();
        const int end = field->selectionEnd();
        // A cursor at the left edge means the selection was made leftwards, so its base is the
        // right edge: "bcd" selected backwards in "abcde" gives base 4, extent 1.
        v.selection = {cursor == start ? end : start, cursor};
    } else {
        v.selection = TextSelection::collapsed(cursor);
    }
    return v;
}

void writeField(QLineEdit *field, const TextEditingValue &v)
{
    // setText() drops the selection and puts the cursor at the end, so the selection can only be
    // restored after it. With an invalid selection the cursor simply stays at the end.
    field->setText(v.text);
    if (!v.selection.isValid())
        return;
    // For a leftward selection the length below is negative, which QLineEdit accepts and which
    // keeps the direction: base 4, extent 1 becomes start 4, length -3.
    if (v.selection.isCollapsed())
        field->setCursorPosition(v.selection.baseOffset);
    else
        field->setSelection(v.selection.baseOffset, v.selection.extentOffset - v.selection.baseOffset);
}

}  // namespace

CommonInputDialog::CommonInputDialog(ResultCallback callback, std::optional<QString> hintText,
                                     std::optional<QString> initialText, QString title,
                                     std::optional<QString> cancelText, std::optional<QString> confirmText,
                                     QObject *parent)
    : QObject(parent)
    , m_callback(std::move(callback))
    , m_hintText(std::move(hintText))
    , m_title(std::move(title))
    , m_cancelText(std::move(cancelText))
    , m_confirmText(std::move(confirmText))
{
    // The initial text is taken as given; formatEdit() only sees the changes made later.
    m_value.text = initialText.value_or(QString());
    m_value.selection = initialSelection(initialText);
}

CommonInputDialog::~CommonInputDialog()
{
    // The handlers of the route's widgets work on this object, so a route that is still there is
    // popped, without a value, before the object goes.
    if (m_route)
        m_route->pop();
}

TextSelection CommonInputDialog::initialSelection(const std::optional<QString> &text)
{
    // No text gives the invalid selection, for which writeField() leaves the cursor alone.
    if (!text || text->isEmpty())
        return {};
    // The last dot counts: "report.final.pdf" selects 0 to 12, so typing replaces "report.final"
    // and keeps ".pdf". A name whose only dot comes first, such as ".profile", gets an empty
    // selection at 0.
    const qsizetype dot = text->lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        return {0, int(dot)};
    return {0, int(text->size())};
}

QString CommonInputDialog::forbiddenPattern()
{
    // Names typed on Android also lose white space, ":" and "+".
    if (platform::Platform::isAndroid())
        return QStringLiteral(R"([\\?\/*\s\]\[\|<>":+])");
    // Elsewhere spaces, ":" and "+" can be typed and stay in the field; withoutSpaces() takes the
    // spaces out when the name is reported.
    return QStringLiteral(R"([\\?\/*\]\[\|<>"])");
}

TextEditingValue CommonInputDialog::formatEdit(const TextEditingValue &oldValue, const TextEditingValue &newValue)
{
    // Both follow the platform, so they are made per edit; an edit is one keystroke or paste.
    const InputLimitingTextInputFormatter limiter(kNameByteLimit, &StringUtil::getByteLength);
    // Unicode-aware, so that white space means every kind of it, not only ASCII's.
    const QRegularExpression forbidden(forbiddenPattern(), QRegularExpression::UseUnicodePropertiesOption);
    // The limiter runs before the filter, so forbidden characters count towards the limit: 256
    // ASCII characters pasted into an empty field, with one "*" among the first 255, end up as
    // 254.
    return denyFilter(limiter.formatEditUpdate(oldValue, newValue), forbidden);
}

// A null dialog, or a route that could not be opened, completes at once with an invalid QVariant.
// For a dialog that is already open, open() returns the existing route and this waits on that one.
QCoro::Task<QVariant> CommonInputDialog::show(CommonInputDialog *dialog, QWidget *context)
{
    Q_UNUSED(context)
    QPointer<DialogRoute> route = dialog ? dialog->open() : nullptr;
    if (!route)
        co_return QVariant();
    co_return co_await route->result();
}

// m_value outlives the route, so a dialog opened again after its old route is gone starts from the
// last accepted text and not from the initial one.
DialogRoute *CommonInputDialog::open()
{
    if (m_route)
        return m_route;
    m_route = DialogRoute::open(buildContent(), DialogRoute::Options{});
    if (m_field) {
        // Unlike focus gained by Tab, OtherFocusReason does not make QLineEdit select everything,
        // so the selection written next is the one the user sees.
        m_field->setFocus(Qt::OtherFocusReason);
        writeField(m_field, m_value);
    }
    return m_route;
}

void CommonInputDialog::close(const QVariant &value)
{
    if (m_route)
        m_route->pop(value);
}

QWidget *CommonInputDialog::buildContent()
{
    auto *card = new DialogCard(10_r);
    card->setObjectName(QStringLiteral("commonInputDialog"));
    card->setCardWidth(280_w);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(16_h);

    auto *title = new QLabel(m_title.isEmpty() ? QStringLiteral("标题") : m_title, card);
    title->setObjectName(QStringLiteral("inputTitle"));
    Type::kDialogTitle.apply(title);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setContentsMargins(12_w, 0, 12_w, 0);
    column->addWidget(title);
    column->addSpacing(15_h);

    auto *area = new QWidget(card);
    area->setFixedHeight(74_h);
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(12_w, 10_h, 12_w, 0);
    areaLayout->setSpacing(2);

    auto *box = new QFrame(area);
    box->setObjectName(QStringLiteral("inputBox"));
    box->setStyleSheet(
        QStringLiteral("#inputBox{background:%1;border:none;border-radius:0;}").arg(css(Palette::kFieldFill)));
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(8_w, 0, 4_w, 0);
    boxLayout->setSpacing(0);

    auto *field = new QLineEdit(box);
    field->setObjectName(QStringLiteral("inputField"));
    field->setFrame(false);
    Type::kField.apply(field);
    // Adding 0.5 before the cast rounds to the nearest pixel: if 20_sp comes to 22, the height is
    // 30.8 and becomes 31, not 30.
    field->setMinimumHeight(int(20_sp * 1.4 + 0.5));
    field->setPlaceholderText(m_hintText.value_or(QString()));
    QPalette pal = field->palette();
    pal.setColor(QPalette::PlaceholderText, argb(Palette::kHint));
    pal.setColor(QPalette::Base, argb(Palette::kFieldFill));
    // The highlight is the cursor colour at a fifth of full opacity, faint enough for selected
    // text to keep its normal colour, which is set below.
    QColor selection = argb(Palette::kCursor);
    selection.setAlphaF(0.2);
    pal.setColor(QPalette::Highlight, selection);
    pal.setColor(QPalette::HighlightedText, argb(Palette::kText));
    field->setPalette(pal);
    field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;}"));
    // Set before textChanged is connected, so this does not run onTextEdited().
    field->setText(m_value.text);
    boxLayout->addWidget(field, 1);

    auto *clear = new QToolButton(box);
    clear->setObjectName(QStringLiteral("inputClear"));
    clear->setFixedSize(20_w, 20_w);
    clear->setIcon(PackageAssetImage(QStringLiteral("assets/images/file/ic_input_clear.png")).icon());
    clear->setIconSize(QSize(18_w, 18_w));
    clear->setAutoRaise(true);
    clear->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
    // Without this a tap on the button would take the focus away from the field.
    clear->setFocusPolicy(Qt::NoFocus);
    boxLayout->addWidget(clear);
    areaLayout->addWidget(box);

    auto *error = new QLabel(QStringLiteral("名字不能为空"), area);
    error->setObjectName(QStringLiteral("inputError"));
    Type::kCaption.apply(error);
    // The error label keeps its space while hidden and the area has a fixed height, so nothing
    // shifts when the message comes and goes.
    QSizePolicy keep = error->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    error->setSizePolicy(keep);
    areaLayout->addWidget(error);
    areaLayout->addStretch(1);
    column->addWidget(area);
    column->addSpacing(12_h);

    auto *rule = new QFrame(card);
    // On a small scale 2_h can round to 0; the line then still gets one pixel.
    rule->setFixedHeight(std::max(1, 2_h));
    rule->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(css(Palette::kRule)));
    column->addWidget(rule);

    auto *row = new QWidget(card);
    row->setFixedHeight(40_h);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto *cancel = new QPushButton(m_cancelText.value_or(QStringLiteral("取消")), row);
    cancel->setObjectName(QStringLiteral("inputCancel"));
    cancel->setFlat(true);
    Type::kButton.apply(cancel);
    cancel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    cancel->setFocusPolicy(Qt::NoFocus);
    // White on the white card: transparent, so the card's antialiased corner shows.
    cancel->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;background:transparent;border:none;}").arg(css(Palette::kText)));
    auto *divider = new QFrame(row);
    divider->setFixedSize(std::max(1, 2_w), 40_h);
    divider->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(css(Palette::kRule)));
    auto *confirm = new QPushButton(m_confirmText.value_or(QStringLiteral("确定")), row);
    confirm->setObjectName(QStringLiteral("inputConfirm"));
    confirm->setFlat(true);
    Type::kButtonStrong.apply(confirm);
    confirm->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    confirm->setFocusPolicy(Qt::NoFocus);
    confirm->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:0;}"
                                          "QPushButton:disabled{color:%2;}")
                               .arg(css(Palette::kAccent), css(Palette::kAccentDisabled)));
    rowLayout->addWidget(cancel, 1);
    rowLayout->addWidget(divider);
    rowLayout->addWidget(confirm, 1);
    column->addWidget(row);

    // Stored before the handlers are connected and before refresh() runs below, since both reach
    // the widgets through these members.
    m_field = field;
    m_clear = clear;
    m_error = error;
    m_confirm = confirm;

    // Every change, typed, pasted or set, goes through the formatters.
    connect(field, &QLineEdit::textChanged, this, &CommonInputDialog::onTextEdited);
    // The limit looks at the selection before an edit, so moves without an edit are kept too; while
    // an edit is under way the field's text differs and the edit itself records the selection.
    auto followSelection = [this] {
        if (m_field && m_field->text() == m_value.text)
            m_value.selection = readField(m_field).selection;
    };
    connect(field, &QLineEdit::selectionChanged, this, followSelection);
    connect(field, &QLineEdit::cursorPositionChanged, this, followSelection);
    // Return reports "submit" without the empty check that confirm makes, so the callback can
    // receive an empty name here.
    connect(field, &QLineEdit::returnPressed, this, [this] {
        if (m_callback && m_field)
            m_callback(InputResult{InputCode::submit, withoutSpaces(m_field->text())});
    });
    connect(clear, &QToolButton::clicked, this, [this] {
        if (!m_field)
            return;
        m_field->clear();
        m_value = TextEditingValue{QString(), TextSelection::collapsed(0), {}};
        refresh();
        // The field is the timer's context object, so if it is destroyed within the 200 ms the
        // lambda is not called.
        QTimer::singleShot(200, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
    });
    // Cancel does not use the callback: its result travels as the route's value, which is what
    // show() returns.
    connect(cancel, &QPushButton::clicked, this, [this] {
        close(QVariant::fromValue(InputResult{InputCode::cancel, std::nullopt}));
    });
    connect(confirm, &QPushButton::clicked, this, [this] {
        // An empty std::function throws when called, so a dialog made without a callback has to
        // stop here.
        if (isEmpty() || !m_callback)
            return;
        m_callback(InputResult{InputCode::confirm, withoutSpaces(m_value.text)});
    });

    refresh();
    return new MarginWidget(card);
}

void CommonInputDialog::onTextEdited()
{
    if (!m_field)
        return;
    const TextEditingValue edited = readField(m_field);
    const TextEditingValue kept = formatEdit(m_value, edited);
    // Written back only if the formatter changed something, since setText() also resets the undo
    // history. Typing "*" after "ab" reads as "ab*" with the cursor at 3, and "ab" with the cursor
    // at 2 goes back.
    if (kept != edited) {
        // Without the blocker setText() would emit textChanged and enter this method again.
        const QSignalBlocker block(m_field);
        writeField(m_field, kept);
    }
    // Has to come before refresh(), which reads m_value through isEmpty(); it is also the old
    // value that the next edit is compared with.
    m_value = kept;
    refresh();
}

void CommonInputDialog::refresh()
{
    const bool empty = isEmpty();
    if (m_clear)
        m_clear->setVisible(!empty);
    if (m_error)
        m_error->setVisible(empty);
    if (m_confirm)
        m_confirm->setEnabled(!empty);
}
