/*
 * Opens the input, prompt, alert, animation and hint dialogs in a fixture window, drives them with
 * synthetic mouse, key and input-method events, and checks what is shown and what the caller gets
 * back. Child widgets are found by object name. Answers come back through a callback, through the
 * value of the route's result(), or both. Values of result() arrive in a later turn of the event
 * loop, so they are awaited with the QTRY macros, and the locals that the continuations capture by
 * reference have to live until then. The text formatter and the result's text form are tested
 * directly, without a window.
 */
#include "widget_fixture.h"
#include "tests/support/ui_test_reset.h"

#include <widget/dialog/animation_dialog.h>
#include <widget/dialog/common_alert_widget.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/hint/hint_util.h>
#include <widget/input/common_input_dialog.h>
#include <widget/input/input_limiting_text_input_formatter.h>

#include <platform/platform_os.h>

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order they are declared. A slot whose name ends in _data is
    // not a case itself: it supplies the rows for the slot of the same name.
    void inputInitialSelection_data();
    void inputInitialSelection();
    void inputDefaultsAndEmptyState();
    void inputFiltersForbiddenCharacters_data();
    void inputFiltersForbiddenCharacters();
    void inputByteLimit_data();
    void inputByteLimit();
    void inputCompositionAtLimit();
    void inputConfirmSubmitCancel();
    void inputBarrierAndCallerClose();
    void inputResultText();
    void formatterEnforcement();
    void promptAnswers_data();
    void promptAnswers();
    void promptLayoutVariants();
    void resultResumesOnceEvenWhenDestroyed();
    void alertButtonRunsCallbackThenCloses();
    void animationDialogEntrance();
    void hintTwoOptions();
    void noWindowOpensNothing();
    void cleanup();
};

namespace {

// Types text key by key, also characters outside Latin-1.
void typeText(QWidget *widget, const QString &text)
{
    // Each UTF-16 unit is sent with key code 0, so the field can take the character only from the
    // event's text. QTest::keyClicks would first reduce it to Latin-1 and lose a character such as
    // 照.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Opens one input dialog and records each result its callback delivers. The callback captures
// this, so a harness has to stay where it was built. Tests declare it after the fixture, so the
// dialog is destroyed before the window.
struct InputHarness
{
    // Declared before the dialog and therefore destroyed after it, so the callback has a live list
    // for as long as the dialog exists.
    QList<InputResult> results;
    std::unique_ptr<CommonInputDialog> dialog;
    // Not owned. The route is destroyed once the dialog has closed, so a test that closes it has
    // to watch it through a QPointer.
    DialogRoute *route = nullptr;
    QLineEdit *field = nullptr;

    InputHarness(WindowFixture &fx, std::optional<QString> initial, QString title = QStringLiteral("新建文件夹"),
                 std::optional<QString> cancelText = std::nullopt, std::optional<QString> confirmText = std::nullopt)
    {
        dialog =
            std::make_unique<CommonInputDialog>([this](InputResult r) { results.append(r); },
                                                QStringLiteral("请输入名称"), initial, title, cancelText, confirmText);
        dialog->open();
        route = fx.openedDialog();
        // Stays null when no dialog opened, which is why the cases verify the field before they
        // use it.
        field = route ? findNamed<QLineEdit>(route, "inputField") : nullptr;
    }
};

}  // namespace

void TestDialogs::inputInitialSelection_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("cursor");
    // The name is selected up to its last dot, or whole when it has none, so that typing replaces
    // the name and keeps the extension. The cursor stands at the end of the selection.
    QTest::newRow("no dot: all") << "新建文件夹"
                                 << "新建文件夹" << 5;
    // The last dot is at index 3, so the selection covers indexes 0 to 2, "a.b", and the cursor is
    // at 3.
    QTest::newRow("last dot") << "a.b.c"
                              << "a.b" << 3;
    // The only dot is at index 0, so nothing lies before it: the selection is empty and the cursor
    // stays at the start.
    QTest::newRow("leading only dot") << ".x"
                                      << "" << 0;
    QTest::newRow("extension") << "photo.jpg"
                               << "photo" << 5;
    QTest::newRow("absent") << QString() << "" << 0;
}

void TestDialogs::inputInitialSelection()
{
    QFETCH(QString, initial);
    QFETCH(QString, selected);
    QFETCH(int, cursor);
    WindowFixture fx;
    // A null string in the table stands for no initial name. An empty string that is not null
    // would be passed on as a given name.
    InputHarness h(fx, initial.isNull() ? std::nullopt : std::optional<QString>(initial));
    QVERIFY(h.field);
    QCOMPARE(h.field->text(), initial.isNull() ? QString() : initial);
    QCOMPARE(h.field->selectedText(), selected);
    QCOMPARE(h.field->cursorPosition(), cursor);
    if (initial.isNull())
        QCOMPARE(CommonInputDialog::initialSelection(std::nullopt), TextSelection{});
    if (initial == QStringLiteral("photo.jpg"))
        fx.screenshot(QStringLiteral("input_dialog"));
}

void TestDialogs::inputDefaultsAndEmptyState()
{
    WindowFixture fx;
    // The empty title overrides the harness default, so the dialog has to fall back to its own
    // title. The button texts are absent and fall back too.
    InputHarness h(fx, std::nullopt, QString());
    QVERIFY(h.field);
    QCOMPARE(findNamed<QLabel>(h.route, "inputTitle")->text(), QStringLiteral("标题"));
    auto *confirm = findNamed<QPushButton>(h.route, "inputConfirm");
    QCOMPARE(findNamed<QPushButton>(h.route, "inputCancel")->text(), QStringLiteral("取消"));
    QCOMPARE(confirm->text(), QStringLiteral("确定"));
    auto *error = findNamed<QLabel>(h.route, "inputError");
    auto *clear = findNamed<QToolButton>(h.route, "inputClear");
    QCOMPARE(error->text(), QStringLiteral("名字不能为空"));
    QVERIFY(error->isVisible());
    QVERIFY(!clear->isVisible());
    fx.screenshot(QStringLiteral("input_dialog_empty"));

    // Confirm does nothing while empty; done still submits.
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(h.results.isEmpty());
    QTest::keyClick(h.field, Qt::Key_Return);
    QCOMPARE(h.results.size(), 1);
    // Submitting an empty field carries an empty string, not an absent one. An absent input is
    // what cancel reports.
    QCOMPARE(h.results.first(), (InputResult{InputCode::submit, QString()}));

    // Two typed characters are enough to flip the whole empty state: the error goes, and the clear
    // and confirm buttons become usable.
    QTest::keyClicks(h.field, QStringLiteral("ab"));
    QVERIFY(!error->isVisible());
    QVERIFY(clear->isVisible());
    QVERIFY(confirm->isEnabled());
    // The clear button has to bring back the complete empty state, not only empty the text.
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(h.field->text(), QString());
    QVERIFY(h.dialog->isEmpty());
    QVERIFY(error->isVisible());
    QVERIFY(!confirm->isEnabled());
}

void TestDialogs::inputFiltersForbiddenCharacters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("android");
    QTest::newRow("slash and backslash") << "a/b\\c"
                                         << "abc" << false;
    QTest::newRow("all forbidden") << "?*[]|<>\""
                                   << "" << false;
    QTest::newRow("colon, plus, space stay") << "a:b+c d"
                                             << "a:b+c d" << false;
    QTest::newRow("chinese stays") << "照片|2024"
                                   << "照片2024" << false;
    QTest::newRow("android: slash and backslash") << "a/b\\c"
                                                  << "abc" << true;
    QTest::newRow("android: all forbidden") << "?*[]|<>\":+"
                                            << "" << true;
    QTest::newRow("android: colon, plus and white space go") << "a:b+c d\u3000e\u00a0f"
                                                             << "abcdef" << true;
    QTest::newRow("android: spaces only") << "   "
                                          << "" << true;
    QTest::newRow("android: chinese stays") << "照片 2024"
                                            << "照片2024" << true;
}

void TestDialogs::inputFiltersForbiddenCharacters()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(bool, android);
    // Declared before the fixture and the harness, so the chosen platform is in force before the
    // dialog is built and until it has been destroyed.
    const platform::Platform::Scope os(android ? platform::Platform::OS::Android : platform::Platform::OS::iOS);
    WindowFixture fx;
    InputHarness h(fx, std::nullopt);
    QVERIFY(h.field);
    typeText(h.field, typed);
    QCOMPARE(h.field->text(), kept);
    // The dialog's own value has to match the field, or the caller would receive the unfiltered
    // text.
    QCOMPARE(h.dialog->value().text, kept);
    QCOMPARE(h.field->cursorPosition(), kept.size());

    // A paste in the middle drops the same characters and leaves the cursor after the paste.
    const TextEditingValue pasted{
        QStringLiteral("x") + typed + QStringLiteral("y"), TextSelection::collapsed(int(typed.size()) + 1), {}};
    // For "a/b\c" the old value is "xy" with the cursor at 1, and the edit is "xa/b\cy" with the
    // cursor at 6. Two characters are dropped before the cursor, so the result is "xabcy" with the
    // cursor at 4.
    const TextEditingValue out =
        CommonInputDialog::formatEdit({QStringLiteral("xy"), TextSelection::collapsed(1), {}}, pasted);
    QCOMPARE(out.text, QStringLiteral("x") + kept + QStringLiteral("y"));
    QCOMPARE(out.selection, TextSelection::collapsed(int(kept.size()) + 1));
}

void TestDialogs::inputByteLimit_data()
{
    QTest::addColumn<bool>("android");
    QTest::addColumn<QString>("replacedAtLimit");  // a full field whose last character is retyped as 中
    // The attempted text is 254 one-byte letters plus 中, which takes three bytes in UTF-8: 257
    // bytes, but still 255 characters. The ios row expects the edit to be refused and the old text
    // kept.
    QTest::newRow("ios") << false << QString(255, QChar(u'a'));
    // Android cuts at once by characters, so replacing a selection at the limit goes through.
    QTest::newRow("android") << true << QString(254, QChar(u'a')) + QStringLiteral("中");
}

void TestDialogs::inputByteLimit()
{
    QFETCH(bool, android);
    QFETCH(QString, replacedAtLimit);
    const platform::Platform::Scope os(android ? platform::Platform::OS::Android : platform::Platform::OS::iOS);
    WindowFixture fx;
    const QString full(255, QChar(u'a'));
    InputHarness h(fx, full);
    QVERIFY(h.field);
    // The name has no dot, so it opens fully selected. Without moving to the end, the typed letter
    // would replace all 255 characters instead of being one too many.
    h.field->end(false);
    QTest::keyClick(h.field, Qt::Key_B);
    QCOMPARE(h.field->text(), full);  // refused at exactly 255 bytes

    // A paste over the limit keeps the first 255 characters.
    h.field->clear();
    // The field was emptied first because an edit that starts from a full field is refused, while
    // one that starts below the limit is cut.
    h.field->insert(QString(300, QChar(u'z')));
    QCOMPARE(h.field->text().size(), 255);
    QCOMPARE(h.dialog->value().text, QString(255, QChar(u'z')));

    // 100 Chinese characters are 300 bytes but fewer than 255 characters: kept whole.
    h.field->clear();
    // The field can thus hold more than 255 bytes: an edit that is too long in bytes is cut by
    // counting characters, and 100 of them need no cut.
    const QString chinese = QString(100, QChar(0x6587));
    h.field->insert(chinese);
    QCOMPARE(h.field->text(), chinese);

    // Cut by whole user-perceived characters: a flag is never split.
    h.field->clear();
    // Each flag is one perceived character made of four UTF-16 units. The 254 letters and the
    // first flag make 255 characters in 258 units, so the second flag is dropped whole.
    const QString flags = QString(254, QChar(u'a')) + QStringLiteral("🇨🇳🇨🇳");
    h.field->insert(flags);
    QCOMPARE(h.field->text(), QString(254, QChar(u'a')) + QStringLiteral("🇨🇳"));

    h.field->setText(full);
    // Selects just the last character of a full field, so the next key replaces it and the number
    // of characters does not grow.
    h.field->setSelection(254, 1);
    typeText(h.field, QStringLiteral("中"));
    QCOMPARE(h.field->text(), replacedAtLimit);
}

void TestDialogs::inputCompositionAtLimit()
{
    WindowFixture fx;
    const QString full(255, QChar(u'a'));
    InputHarness h(fx, full);
    QVERIFY(h.field);
    h.field->end(false);
    h.field->setFocus();
    // A preedit string is text still being composed by an input method. QLineEdit shows it but
    // leaves it out of text().
    QInputMethodEvent preedit(QStringLiteral("zhong"), {});
    QApplication::sendEvent(h.field, &preedit);
    QCOMPARE(h.field->text(), full);  // the composition is not text yet
    QInputMethodEvent commit;
    // The commit ends the composition and inserts 中 at the end of 255 letters. The field was
    // already full, so the text is refused and not cut.
    commit.setCommitString(QStringLiteral("中"));
    QApplication::sendEvent(h.field, &commit);
    QCOMPARE(h.field->text(), full);

    // Below the limit a committed composition that crosses it is cut to 255 characters.
    h.field->setText(QString(254, QChar(u'a')));
    QInputMethodEvent commit2;
    // The field holds 254 characters and the commit adds two, making 256. Only the first of them
    // fits.
    commit2.setCommitString(QStringLiteral("中文"));
    h.field->end(false);
    QApplication::sendEvent(h.field, &commit2);
    QCOMPARE(h.field->text(), QString(254, QChar(u'a')) + QStringLiteral("中"));
}

void TestDialogs::inputConfirmSubmitCancel()
{
    WindowFixture fx;
    InputHarness h(fx, QStringLiteral(" my file "), QStringLiteral("重命名"), QStringLiteral("不了"),
                   QStringLiteral("好的"));
    QVERIFY(h.field);
    QCOMPARE(findNamed<QPushButton>(h.route, "inputConfirm")->text(), QStringLiteral("好的"));
    QTest::mouseClick(findNamed<QPushButton>(h.route, "inputConfirm"), Qt::LeftButton);
    QTest::keyClick(h.field, Qt::Key_Return);
    QCOMPARE(h.results.size(), 2);
    // This is more than trimming: the space inside " my file " is removed along with the outer
    // ones.
    QCOMPARE(h.results.at(0), (InputResult{InputCode::confirm, QStringLiteral("myfile")}));
    QCOMPARE(h.results.at(1), (InputResult{InputCode::submit, QStringLiteral("myfile")}));
    QCOMPARE(DialogRoute::top(fx.window.get()), h.route);  // both leave the dialog open

    // Spaces only: confirm is enabled and hands over an empty name.
    h.field->selectAll();
    // This relies on a platform whose filter lets typed spaces through. The Android rules would
    // drop them at once and leave the field empty.
    QTest::keyClicks(h.field, QStringLiteral("   "));
    QTest::mouseClick(findNamed<QPushButton>(h.route, "inputConfirm"), Qt::LeftButton);
    QCOMPARE(h.results.last(), (InputResult{InputCode::confirm, QString()}));

    std::optional<QVariant> shown;
    // Turns null when the route is destroyed, which the last check waits for. The plain pointer in
    // the harness could not show that.
    QPointer<DialogRoute> route = h.route;
    auto running = route->result().then([&](QVariant v) { shown = v; });
    QTest::mouseClick(findNamed<QPushButton>(h.route, "inputCancel"), Qt::LeftButton);
    QTRY_VERIFY(shown.has_value());
    // Cancel closes with a real InputResult whose input is absent, so a caller can tell it from a
    // tap on the barrier, which yields an invalid QVariant.
    QCOMPARE(shown->value<InputResult>(), (InputResult{InputCode::cancel, std::nullopt}));
    // The three entries are the first confirm, the submit and the confirm with spaces only.
    QCOMPARE(h.results.size(), 3);  // cancel never reaches the callback
    QTRY_VERIFY(route.isNull());
}

void TestDialogs::inputBarrierAndCallerClose()
{
    WindowFixture fx;
    {
        QList<InputResult> results;
        // The dialog object belongs to the test and show() gets only its address. The block ends
        // its life before the second half builds another.
        CommonInputDialog dialog([&](InputResult r) { results.append(r); }, std::nullopt, QStringLiteral("x"),
                                 QStringLiteral("t"));
        std::optional<QVariant> shown;
        auto running = CommonInputDialog::show(&dialog).then([&](QVariant v) { shown = v; });
        QVERIFY(fx.openedDialog());
        // The point lies outside the dialog's content, so the tap lands on the barrier. That
        // closes the dialog with no value and without running the callback.
        fx.tap(QPoint(5, 5));
        QTRY_VERIFY(shown.has_value());
        QVERIFY(!shown->isValid());
        QVERIFY(results.isEmpty());
    }
    {
        // The caller closes the dialog after its action succeeded, with a value of its own.
        std::unique_ptr<CommonInputDialog> dialog;
        dialog = std::make_unique<CommonInputDialog>([&](InputResult r) { dialog->close(r.input.value_or(QString())); },
                                                     std::nullopt, QStringLiteral("新建文件夹"), QStringLiteral("t"));
        std::optional<QVariant> shown;
        auto running2 = CommonInputDialog::show(dialog.get()).then([&](QVariant v) { shown = v; });
        DialogRoute *route = fx.openedDialog();
        QVERIFY(route);
        // The click runs the callback, which closes the dialog with the typed name. That string,
        // not an InputResult, then arrives as the value of show().
        QTest::mouseClick(findNamed<QPushButton>(route, "inputConfirm"), Qt::LeftButton);
        QTRY_VERIFY(shown.has_value());
        QCOMPARE(shown->toString(), QStringLiteral("新建文件夹"));
    }
}

void TestDialogs::inputResultText()
{
    // An absent input is written as a bare null, while a given one is quoted and has its inner
    // quotes escaped.
    QCOMPARE((InputResult{InputCode::cancel, std::nullopt}).toString(),
             QStringLiteral("{\"code\":\"cancel\",\"input\":null}"));
    QCOMPARE((InputResult{InputCode::submit, QStringLiteral("a\"b")}).toString(),
             QStringLiteral("{\"code\":\"submit\",\"input\":\"a\\\"b\"}"));
}

void TestDialogs::formatterEnforcement()
{
    using E = InputLimitingTextInputFormatter::MaxLengthEnforcement;
    // Length is counted in UTF-16 units here. The formatter takes the measure as a function, so
    // the limit of 3 means whatever that function counts.
    auto len = [](const QString &t) { return int(t.size()); };
    const TextEditingValue atLimit{QStringLiteral("abc"), TextSelection::collapsed(3), {}};
    const TextEditingValue over{QStringLiteral("abcd"), TextSelection::collapsed(4), {}};
    // The composing range {3, 4} covers the final d, the same text as above but with that letter
    // not yet committed.
    const TextEditingValue composing{QStringLiteral("abcd"), TextSelection::collapsed(4), {3, 4}};

    InputLimitingTextInputFormatter enforced(3, len, E::enforced);
    // At the limit with a plain cursor the edit is refused: the old value comes back whole, cursor
    // included.
    QCOMPARE(enforced.formatEditUpdate(atLimit, over), atLimit);
    QCOMPARE(enforced.formatEditUpdate({QStringLiteral("ab"), TextSelection::collapsed(2), {}}, over).text,
             QStringLiteral("abc"));
    // The old text is at the limit too, but all of it is selected, so the edit counts as a
    // replacement and is cut to three characters instead of refused.
    QCOMPARE(enforced.formatEditUpdate({QStringLiteral("abc"), {0, 3}, {}}, over).text, QStringLiteral("abc"));

    InputLimitingTextInputFormatter afterComposition(3, len, E::truncateAfterCompositionEnds);
    // Four characters pass a limit of 3 while the last one is being composed, since cutting then
    // would break the input method's composition.
    QCOMPARE(afterComposition.formatEditUpdate({QStringLiteral("ab"), TextSelection::collapsed(2), {}}, composing),
             composing);
    // The new value has no composing range, so the composition has ended and the delayed cut
    // happens. The cursor moves from 4 to 3 to stay inside the text.
    const TextEditingValue cut = afterComposition.formatEditUpdate(composing, over);
    QCOMPARE(cut.text, QStringLiteral("abc"));
    QCOMPARE(cut.selection, TextSelection::collapsed(3));
    QCOMPARE(InputLimitingTextInputFormatter(3, len, E::none).formatEditUpdate(atLimit, over), over);
    // A negative maximum means no limit, even with the strictest enforcement.
    QCOMPARE(InputLimitingTextInputFormatter(-1, len, E::enforced).formatEditUpdate(atLimit, over), over);
    // The composing range survives a cut when the cut text still reaches into it.
    QCOMPARE(afterComposition.truncate({QStringLiteral("abcdef"), {1, 6}, {2, 6}}, 3).composing, (TextRange{2, 3}));
    // The range {4, 6} starts behind the cut at 3, so nothing of it is left and it becomes the
    // default range. The range {2, 6} above is shortened to {2, 3} instead.
    QCOMPARE(afterComposition.truncate({QStringLiteral("abcdef"), {1, 6}, {4, 6}}, 3).composing, TextRange{});
}

void TestDialogs::promptAnswers_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<QVariant>("expected");
    // The three ways out give three distinct values: true, false and an invalid QVariant. A caller
    // that reads only toBool() cannot tell cancel from the barrier.
    QTest::newRow("confirm") << "promptConfirm" << QVariant(true);
    QTest::newRow("cancel") << "promptCancel" << QVariant(false);
    QTest::newRow("barrier") << "" << QVariant();
}

void TestDialogs::promptAnswers()
{
    QFETCH(QString, press);
    QFETCH(QVariant, expected);
    WindowFixture fx;
    std::optional<QVariant> answer;
    DialogRoute *route = DialogRoute::open(
        new CommonPromptWidget(QStringLiteral("删除文件"), QStringLiteral("确定删除选中的 3 个文件吗？")), {});
    auto running = route->result().then([&](QVariant v) { answer = v; });
    QVERIFY(fx.openedDialog());
    if (press == QStringLiteral("promptConfirm"))
        fx.screenshot(QStringLiteral("prompt_dialog"));
    // An empty name stands for a tap outside the prompt. In the other branch the temporary byte
    // array lives until the whole call has ended, so the pointer taken from it stays valid.
    if (press.isEmpty())
        fx.tap(QPoint(5, 800));
    else
        QTest::mouseClick(findNamed<QPushButton>(route, press.toLatin1().constData()), Qt::LeftButton);
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(*answer, expected);
}

void TestDialogs::resultResumesOnceEvenWhenDestroyed()
{
    WindowFixture fx;
    // Popped, then destroyed in the same turn: each waiter resumes once, with the popped value,
    // after the route is gone.
    DialogRoute *route = DialogRoute::open(new CommonPromptWidget(QStringLiteral("删除文件"), std::nullopt), {});
    QList<QVariant> first;
    QList<QVariant> second;
    auto running = route->result().then([&](QVariant v) { first << v; });
    auto running2 = route->result().then([&](QVariant v) { second << v; });
    route->pop(true);
    // Deleting the route straight after pop() must not lose the popped value, although both
    // waiters are still pending.
    delete route;
    // Nothing is delivered from inside pop() or the destructor: the waiters need a turn of the
    // event loop, which has not run yet.
    QVERIFY(first.isEmpty());
    QTRY_COMPARE(first, QList<QVariant>{QVariant(true)});
    QTRY_COMPARE(second, QList<QVariant>{QVariant(true)});

    // Destroyed while still open (its window went): the waiter resumes with no value.
    QPointer<DialogRoute> open =
        DialogRoute::open(new CommonPromptWidget(QStringLiteral("删除文件"), std::nullopt), {});
    QList<QVariant> dropped;
    auto running3 = open->result().then([&](QVariant v) { dropped << v; });
    delete open.data();
    QTRY_COMPARE(dropped.size(), 1);
    QVERIFY(!dropped.first().isValid());
    // Gives a second, unwanted resumption the chance to arrive before the count is checked again.
    QCoreApplication::processEvents();
    QCOMPARE(dropped.size(), 1);
}

void TestDialogs::promptLayoutVariants()
{
    WindowFixture fx;
    // These prompts are built without a route or a parent, so the test deletes them itself.
    auto *onlyTitle = new CommonPromptWidget(QStringLiteral("只有标题"), std::nullopt);
    QVERIFY(!findNamed<QWidget>(onlyTitle, "promptMessageBox"));
    QCOMPARE(findNamed<QPushButton>(onlyTitle, "promptCancel")->text(), QStringLiteral("取消"));
    QCOMPARE(findNamed<QPushButton>(onlyTitle, "promptConfirm")->text(), QStringLiteral("确定"));
    delete onlyTitle;

    // An empty title counts as no title, and its label is not created at all.
    auto *onlyMessage = new CommonPromptWidget(QString(), QStringLiteral("只有内容"));
    QVERIFY(!findNamed<QLabel>(onlyMessage, "promptTitle"));
    QVERIFY(findNamed<QLabel>(onlyMessage, "promptMessage"));
    delete onlyMessage;

    // A message builder wins over the message text.
    auto *built = new CommonPromptWidget(QStringLiteral("t"), QStringLiteral("text"), std::nullopt, std::nullopt,
                                         [](QWidget *parent) {
                                             // The label is made a child of the parent it is
                                             // given, so deleting the prompt deletes it too.
                                             auto *l = new QLabel(QStringLiteral("built"), parent);
                                             l->setObjectName(QStringLiteral("builtMessage"));
                                             return l;
                                         });
    QVERIFY(findNamed<QLabel>(built, "builtMessage"));
    QVERIFY(!findNamed<QLabel>(built, "promptMessage"));
    delete built;
}

void TestDialogs::alertButtonRunsCallbackThenCloses()
{
    WindowFixture fx;
    // Records the order of events and, from inside the callback, whether the alert is still on
    // top.
    QStringList order;
    DialogRoute *route = DialogRoute::open(
        new CommonAlertWidget(
            QStringLiteral("空间已满"), QStringLiteral("您的存储空间已满，请清理后再试"), std::nullopt,
            [&] { order << QStringLiteral("callback") << (DialogRoute::top(fx.window.get()) ? "open" : "closed"); }),
        {});
    auto running = route->result().then(
        [&](QVariant v) { order << QStringLiteral("closed:") + (v.isValid() ? "value" : "none"); });
    QVERIFY(fx.openedDialog());
    auto *button = findNamed<QPushButton>(route, "alertButton");
    QCOMPARE(button->text(), QStringLiteral("知道了"));
    fx.screenshot(QStringLiteral("alert_dialog"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The callback runs first, with the alert still open. The alert then closes without a value,
    // so only the callback tells a caller that the button was pressed.
    QTRY_COMPARE(order, (QStringList{"callback", "open", "closed:none"}));

    // Without title or callback it still closes on its button.
    DialogRoute *plain = DialogRoute::open(new CommonAlertWidget(std::nullopt, std::nullopt), {});
    QVERIFY(fx.openedDialog());
    QVERIFY(!findNamed<QLabel>(plain, "alertTitle"));
    // Unlike the title, the content label exists even without a text and is simply empty.
    QCOMPARE(findNamed<QLabel>(plain, "alertContent")->text(), QString());
    QTest::mouseClick(findNamed<QPushButton>(plain, "alertButton"), Qt::LeftButton);
    QTRY_VERIFY(!DialogRoute::top(fx.window.get()));
}

void TestDialogs::animationDialogEntrance()
{
    WindowFixture fx;
    std::optional<QVariant> result;
    auto running = AnimationDialog::showAnimationDialog(fx.window.get(), [] {
                       auto *body = new CommonAlertWidget(QStringLiteral("激活成功"), QStringLiteral("欢迎使用"));
                       return body;
                   }).then([&](QVariant v) { result = v; });
    DialogRoute *route = DialogRoute::top(fx.window.get());
    QVERIFY(route);
    // Read before the event loop has run, so the animation is still at its starting values.
    QCOMPARE(route->contentScale(), 0.1);
    QCOMPARE(route->contentOpacity(), 0.0);
    QTRY_COMPARE(route->contentScale(), 1.0);
    // Compared without waiting, so the fade has to be finished by the time the scale reaches 1.
    QCOMPARE(route->contentOpacity(), 1.0);
    fx.screenshot(QStringLiteral("animation_dialog"));
    fx.tap(QPoint(5, 5));
    QTRY_VERIFY(result.has_value());
    QVERIFY(!result->isValid());
}

void TestDialogs::hintTwoOptions()
{
    WindowFixture fx;
    int confirmed = 0;
    // Starts as true so that the later check fails if the callback never runs, as well as if the
    // hint is still open when it does.
    bool sawHintOpen = true;
    DialogRoute *route = HintUtil::alertTwoOptions(fx.window.get(), QStringLiteral("关闭备份"),
                                                   QStringLiteral("确定关闭相册备份吗？"), [&] {
                                                       ++confirmed;
                                                       // The hint is gone before the callback runs, so what it opens
                                                       // sits on the page.
                                                       sawHintOpen = DialogRoute::top(fx.window.get()) != nullptr;
                                                   });
    QVERIFY(fx.openedDialog());
    QCOMPARE(findNamed<QPushButton>(route, "hintConfirm")->text(), QStringLiteral("确定"));
    QCOMPARE(findNamed<QPushButton>(route, "hintCancel")->text(), QStringLiteral("取消"));
    fx.screenshot(QStringLiteral("hint_alert"));

    fx.tap(QPoint(5, 5));
    QCOMPARE(DialogRoute::top(fx.window.get()), route);  // a tap outside does nothing

    QTest::mouseClick(findNamed<QPushButton>(route, "hintConfirm"), Qt::LeftButton);
    // No waiting here: the hint closes and the callback runs within the click itself.
    QCOMPARE(confirmed, 1);
    QVERIFY(!sawHintOpen);

    // Without a given window the hint still opens here because the fixture's window is up. With no
    // window at all the call returns null.
    DialogRoute *second = HintUtil::alertTwoOptions(
        nullptr, QStringLiteral("t"), QStringLiteral("m"), [&] { ++confirmed; }, QStringLiteral("关闭"));
    QVERIFY(fx.openedDialog());
    QCOMPARE(findNamed<QPushButton>(second, "hintConfirm")->text(), QStringLiteral("关闭"));
    QTest::mouseClick(findNamed<QPushButton>(second, "hintCancel"), Qt::LeftButton);
    QTRY_VERIFY(!DialogRoute::top(fx.window.get()));
    // The one call comes from the first hint. Cancel closes the second without running its
    // callback.
    QCOMPARE(confirmed, 1);
}

void TestDialogs::noWindowOpensNothing()
{
    // No fixture is created here, so the case depends on earlier ones having left no window
    // behind.
    QVERIFY(!QApplication::activeWindow());
    CommonInputDialog dialog([](InputResult) {}, std::nullopt, QStringLiteral("x"), QStringLiteral("t"));
    std::optional<QVariant> shown;
    auto running = CommonInputDialog::show(&dialog).then([&](QVariant v) { shown = v; });
    // The result still completes, with an invalid value, so a caller waiting on it does not hang.
    QTRY_VERIFY(shown.has_value());
    QVERIFY(!shown->isValid());
    QVERIFY(!HintUtil::alertTwoOptions(nullptr, QStringLiteral("t"), QStringLiteral("m"), {}));
    // This list includes hidden widgets, so it also rules out a dialog that was created but not
    // shown.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestDialogs::cleanup()
{
    // Runs after each row of a data-driven case too, when the locals of that case are already
    // destroyed.
    nastest::resetUiProcessState();
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
