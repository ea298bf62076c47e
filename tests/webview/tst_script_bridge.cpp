// The script bridge without a browser: messages in, reply scripts out, through a bound channel
// and a scripted page.

#include "scripted_action_page.h"

#include <http/file/file_property.h>
#include <jsbridge/bridge_binding_proxy.h>
#include <jsbridge/internal/base_channel.h>
#include <jsbridge/internal/native_toast_req.h>
#include <jsbridge/javascript_channels_injection.h>
#include <jsbridge/print_channel.h>

#include <kit/ready_task.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The reply JSON a script carries, unescaped as the page's script engine would.
QJsonObject replyOf(const QString &script, QString *callback = nullptr)
{
    // A script reads javascript:NAME('JSON'). The prefix has 11 characters, so for
    // javascript:cb('{}') the mark is found at 13 and mid(11, 2) gives cb.
    const int open = script.indexOf(QStringLiteral("('"));
    if (callback)
        *callback = script.mid(11, open - 11);
    // The text starts 2 after the mark. The 4 taken off are the opening (' and the closing '), so
    // the 19 characters of javascript:cb('{}') leave 19 - 13 - 4 = 2, the {} alone.
    const QString literal = script.mid(open + 2, script.size() - open - 4);
    QString text;
    for (int i = 0; i < literal.size(); ++i) {
        if (literal[i] != QLatin1Char('\\')) {
            text += literal[i];
            continue;
        }
        // Steps past the backslash to the character that names the escape. A well-formed literal
        // does not end in a lone backslash, so there is one to read.
        const QChar next = literal[++i];
        if (next == QLatin1Char('n'))
            text += QLatin1Char('\n');
        else if (next == QLatin1Char('r'))
            text += QLatin1Char('\r');
        else if (next == QLatin1Char('x')) {
            text += QChar(literal.mid(i + 1, 2).toUShort(nullptr, 16));
            i += 2;
        } else if (next == QLatin1Char('u')) {
            text += QChar(literal.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
        } else
            text += next;
    }
    // Text that is not a JSON object gives an empty object, so a broken reply shows up as a failed
    // comparison in the caller.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}
}  // namespace

// Tests talk to the channel through send and watch two outputs: m_scripts for the replies and
// m_page for the actions that reached the page. Replies may come later, so the tests wait for them
// with QTRY_COMPARE instead of reading at once.
class TestScriptBridge : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void messagesAndReplies_data();
    void messagesAndReplies();
    void toastRequestFields_data();
    void toastRequestFields();
    void colours_data();
    void colours();
    void unboundChannelRunsButNeverAnswers();
    void oddCallbackNamesGetNoReply_data();
    void oddCallbackNamesGetNoReply();
    void replyScriptCarriesHostileTextAsData();
    void nasPickerAnswersAddressesInOrder();
    void localPickerEncodesImages();
    void registryAndBinding();

private:
    void send(const QString &message);

    std::unique_ptr<PrintChannel> m_channel;
    ScriptedActionPage m_page;
    std::unique_ptr<LoginState> m_user;
    QStringList m_scripts;
};

// Runs before each test and before each data row, so no script, toast or picked file carries over
// from the row before.
void TestScriptBridge::init()
{
    m_page = ScriptedActionPage();
    m_user = std::make_unique<LoginState>();
    // Set after the page is replaced, because the assignment of a new page would overwrite the
    // user.
    m_page.user = m_user.get();
    m_scripts.clear();
    m_channel = std::make_unique<PrintChannel>();
    m_channel->onBind(
        [this](QString script) {
            // Stands in for the browser: the script is recorded and not run, and the task handed
            // back is already finished with true.
            m_scripts << script;
            return kit::readyTask(QVariant(true));
        },
        &m_page);
}

void TestScriptBridge::send(const QString &message)
{
    m_channel->call(message);
}

void TestScriptBridge::messagesAndReplies_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("script");  // the exact reply script; empty: none at all
    const QString ok = QStringLiteral("javascript:cb('{\"code\":200,\"message\":\"Success\",\"data\":true}')");
    const QString illegal =
        QStringLiteral("javascript:cb('{\"code\":400,\"message\":\"Illegal args\",\"data\":null}')");
    QTest::newRow("unknown method")
        << R"({"method":"nope","callback":"cb"})"
        << "javascript:cb('{\"code\":404,\"message\":\"UnImplement method\",\"data\":null}')";
    // Without a callback there is nobody to answer, so the 404 of the row above is dropped.
    QTest::newRow("unknown method, no callback") << R"({"method":"nope"})"
                                                 << "";
    QTest::newRow("not json") << "abc"
                              << "";
    // This message does name a callback, yet a method that is not text gets no 400 or 404 reply:
    // the message is ignored as a whole.
    QTest::newRow("method not text") << R"({"method":5,"callback":"cb"})"
                                     << "";
    // The top level has to be an object. A list is ignored even if its element would be a valid
    // message.
    QTest::newRow("array") << R"([{"method":"nativeToast"}])"
                           << "";
    QTest::newRow("toast") << R"({"method":"nativeToast","data":{"msg":"hi"},"callback":"cb"})" << ok;
    // The data may also arrive as a string holding JSON, which is parsed once more and then
    // treated like the object in the row above.
    QTest::newRow("toast, data as text") << R"({"method":"nativeToast","data":"{\"msg\":\"hi\"}","callback":"cb"})"
                                         << ok;
    QTest::newRow("toast, empty data") << R"({"method":"nativeToast","data":{},"callback":"cb"})" << illegal;
    QTest::newRow("toast, no data") << R"({"method":"nativeToast","callback":"cb"})" << illegal;
    // Types are checked strictly: "3" is not converted to 3, and the request is refused with 400.
    // The rows for msg and maxLimit follow the same rule.
    QTest::newRow("toast, duration as text")
        << R"({"method":"nativeToast","data":{"msg":"hi","duration":"3"},"callback":"cb"})" << illegal;
    QTest::newRow("toast, msg a number") << R"({"method":"nativeToast","data":{"msg":3},"callback":"cb"})" << illegal;
    QTest::newRow("picker, limit as text")
        << R"({"method":"openImageSelector","data":{"maxLimit":"9"},"callback":"cb"})" << illegal;
    // The page has no pick scripted here, which counts as a cancel and answers 404. The local
    // picker in the next row differs: picking nothing is a success with an empty list.
    QTest::newRow("picker cancelled") << R"({"method":"openImageSelector","data":{"maxLimit":9},"callback":"cb"})"
                                      << "javascript:cb('{\"code\":404,\"message\":\"User cancel\",\"data\":null}')";
    QTest::newRow("local picker, nothing picked")
        << R"({"method":"openLocalImageSelector","callback":"cb"})"
        << "javascript:cb('{\"code\":200,\"message\":\"Success\",\"data\":[]}')";
}

void TestScriptBridge::messagesAndReplies()
{
    QFETCH(QString, message);
    QFETCH(QString, script);
    // Created before sending, so a reply given during the call itself is counted too.
    QSignalSpy replied(m_channel.get(), &BaseChannel::replied);
    send(message);
    if (script.isEmpty()) {
        // A reply would be on its way after a couple of turns at most: a toast answers in one.
        send(QStringLiteral(R"({"method":"nativeToast","data":{"msg":"barrier"},"callback":"barrier"})"));
        QTRY_COMPARE(replied.count(), 1);
        QVERIFY(m_scripts.constFirst().startsWith(QStringLiteral("javascript:barrier(")));
        return;
    }
    QTRY_COMPARE(replied.count(), 1);
    // Compares the whole list, so a second script for the same message fails as well.
    QCOMPARE(m_scripts, QStringList{script});
}

void TestScriptBridge::toastRequestFields_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("gravity");   // -1: none
    QTest::addColumn<int>("duration");  // -1: none
    QTest::newRow("defaults") << R"({"msg":"hi"})" << -1 << -1;
    // The gravity text is compared without regard to case and, as the next row shows, to spaces
    // around it.
    QTest::newRow("lower case") << R"({"msg":"hi","gravity":"toastgravity.bottom"})" << int(ToastGravity::bottom) << -1;
    QTest::newRow("spaces around") << R"({"msg":"hi","gravity":"  ToastGravity.BOTTOM "})" << int(ToastGravity::bottom)
                                   << -1;
    // The ToastGravity. prefix is required. A name without it counts as no gravity, and the toast
    // is still shown and answered.
    QTest::newRow("bare name") << R"({"msg":"hi","gravity":"bottom"})" << -1 << -1;
    QTest::newRow("top, 3 s") << R"({"msg":"hi","gravity":"ToastGravity.TOP","duration":3})" << int(ToastGravity::top)
                              << 3;
    QTest::newRow("snackbar") << R"({"msg":"hi","gravity":"ToastGravity.SNACKBAR"})" << int(ToastGravity::snackbar)
                              << -1;
}

void TestScriptBridge::toastRequestFields()
{
    QFETCH(QString, data);
    QFETCH(int, gravity);
    QFETCH(int, duration);
    // The row's data goes in as raw JSON, so it must be a valid object itself.
    send(QStringLiteral(R"({"method":"nativeToast","data":%1,"callback":"cb"})").arg(data));
    QTRY_COMPARE(m_scripts.size(), 1);
    QCOMPARE(m_page.toasts.size(), 1);
    const auto &toast = m_page.toasts.constFirst();
    QCOMPARE(toast.msg, QStringLiteral("hi"));
    // An absent value is mapped to -1 to match the table, where -1 means none.
    QCOMPARE(toast.gravity ? int(*toast.gravity) : -1, gravity);
    QCOMPARE(toast.duration.value_or(-1), duration);
}

void TestScriptBridge::colours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("argb");  // -1: no colour
    // The short form doubles its digits and is opaque: F00 becomes FF0000 with alpha FF. With
    // eight digits the alpha comes first, so #80FF0000 is a half-transparent red.
    QTest::newRow("#F00") << "#F00" << qint64(0xFFFF0000);
    QTest::newRow("#ff0000") << "#ff0000" << qint64(0xFFFF0000);
    QTest::newRow("#FFFF0000") << "#FFFF0000" << qint64(0xFFFF0000);
    QTest::newRow("#80FF0000") << "#80FF0000" << qint64(0x80FF0000);
    QTest::newRow("red") << "red" << qint64(-1);
    QTest::newRow("#12345") << "#12345" << qint64(-1);
    // A pattern ending in $ would let a final line feed through, so this row demands a match of
    // the whole text.
    QTest::newRow("trailing newline") << "#ff0000\n" << qint64(-1);
}

void TestScriptBridge::colours()
{
    QFETCH(QString, text);
    QFETCH(qint64, argb);
    const std::optional<quint32> colour = NativeToastReq::parseColor(text);
    // Widening to 64 bits keeps each colour positive: 0xFFFF0000 is 4294901760, so -1 cannot be
    // mistaken for one.
    QCOMPARE(colour ? qint64(*colour) : qint64(-1), argb);
}

// Uses a channel of its own, since init has already bound m_channel.
void TestScriptBridge::unboundChannelRunsButNeverAnswers()
{
    PrintChannel channel;
    QSignalSpy replied(&channel, &BaseChannel::replied);
    channel.call(QStringLiteral(R"({"method":"nope","callback":"cb"})"));
    channel.call(QStringLiteral(R"({"method":"nativeToast","data":{"msg":"hi"},"callback":"cb"})"));
    // Bound afterwards: an answer of the earlier messages would now be able to run.
    channel.onBind(
        [this](QString s) {
            m_scripts << s;
            return kit::readyTask(QVariant());
        },
        &m_page);
    // Two turns of the event loop give a late answer the chance to run through the new binding
    // before the count is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(replied.count(), 0);
    QVERIFY(m_page.toasts.isEmpty());  // the toast found no page: "Illegal state", unanswered
    channel.onDisposed();
    QVERIFY(!channel.isBound());
}

void TestScriptBridge::oddCallbackNamesGetNoReply_data()
{
    // The callback name is pasted into the script as code, so a name outside the allowed form gets
    // no reply. That rules out dotted paths and calls as well as quotes. A name of 129 characters
    // is already too long.
    QTest::addColumn<QString>("callback");
    QTest::newRow("script") << "cb');alert(1);//";
    QTest::newRow("call") << "alert(1)";
    QTest::newRow("member") << "window.cb";
    QTest::newRow("space") << "cb ";
    QTest::newRow("digit first") << "1cb";
    QTest::newRow("too long") << QString(129, QLatin1Char('a'));
    QTest::newRow("trailing newline") << "cb\n";
}

void TestScriptBridge::oddCallbackNamesGetNoReply()
{
    QFETCH(QString, callback);
    // Built as an object and serialised, so quotes and line feeds in the name are escaped and the
    // message stays valid JSON. The refusal then comes from the name and not from a parse error.
    QJsonObject message{{"method", "nativeToast"}, {"data", QJsonObject{{"msg", "hi"}}}, {"callback", callback}};
    send(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    // The toast still appears: a bad callback name suppresses the reply, not the action.
    QTRY_COMPARE(m_page.toasts.size(), 1);
    // An unknown method answers 404 without showing anything, so this barrier adds a script but no
    // second toast.
    send(QStringLiteral(R"({"method":"nope","callback":"barrier"})"));
    QTRY_COMPARE(m_scripts.size(), 1);
    QVERIFY(m_scripts.constFirst().startsWith(QStringLiteral("javascript:barrier(")));
    QVERIFY(BaseChannel::isCallbackName(QStringLiteral("$cb_1")));
}

void TestScriptBridge::replyScriptCarriesHostileTextAsData()
{
    // Gathers what could end the string or the script early: a quote, backslashes, a line feed, a
    // closing script tag and U+2028, which older JavaScript engines treat as a line end inside a
    // string.
    const QString hostile = QStringLiteral("x');alert(1);//\\'\"\n</script>\u2028.jpg");
    JsCallbackResponse reply = JsCallbackResponse::build200(QJsonObject{{"name", hostile}});
    const QString script = BaseChannel::replyScript(QStringLiteral("cb"), reply);
    // The literal never ends early: every quote inside is escaped.
    const QString literal = script.mid(15, script.size() - 17);
    for (int i = 0; i < literal.size(); ++i) {
        if (literal[i] == QLatin1Char('\''))
            QVERIFY2(literal[i - 1] == QLatin1Char('\\'), qPrintable(script));
        if (literal[i] == QLatin1Char('\\'))
            ++i;
    }
    QVERIFY(!script.contains(QLatin1Char('\n')));
    // An HTML parser ends a script element at this tag even inside a string, so it must not appear
    // in plain form.
    QVERIFY(!script.contains(QStringLiteral("</script>")));
    // The escapes must be undone without loss: the page gets exactly the name that went in.
    QCOMPARE(replyOf(script).value("data").toObject().value("name").toString(), hostile);
}

void TestScriptBridge::nasPickerAnswersAddressesInOrder()
{
    // Both sources finish without suspending and give fixed values, so the addresses do not depend
    // on a server's answer.
    FileProperty::setFileOperationTokenSource(
        [](QString, int, QPointer<LoginState>) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("tok");
        });
    FileProperty::setSizeMd5Source(
        [](QString, QString, QPointer<LoginState>) -> QCoro::Task<std::optional<FileProperty::SizeMd5>> {
            co_return FileProperty::SizeMd5{12, QStringLiteral("00ff")};
        });
    const auto file = [](const QString &name, qint64 size) {
        NasFile f;
        f.name = name;
        // The path is the folder alone. The reply joins it with the name, as in /照片/b.jpg below.
        f.path = QStringLiteral("/照片");
        f.isFile = true;
        f.size = size;
        return f;
    };
    // The first size is beyond 32 bits: cut to 32 bits, 5000000000 would come out as 705032704.
    // The second name has a space and a percent sign, which the address must carry as %20 and %25.
    m_page.nasPick = QList<NasFile>{file(QStringLiteral("b.jpg"), 5000000000LL), file(QStringLiteral("a 100%.png"), 7)};
    send(QStringLiteral(R"({"method":"openImageSelector","data":{"maxLimit":9},"callback":"cb"})"));
    QTRY_COMPARE(m_scripts.size(), 1);
    QCOMPARE(m_page.limits, QList<int>{9});
    const QJsonObject reply = replyOf(m_scripts.constFirst());
    QCOMPARE(reply.value("code").toInt(), 200);
    const QJsonArray items = reply.value("data").toArray();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].toObject().value("name").toString(), QStringLiteral("b.jpg"));
    QCOMPARE(items[0].toObject().value("path").toString(), QStringLiteral("/照片/b.jpg"));
    QCOMPARE(items[0].toObject().value("size").toDouble(), 5000000000.0);
    // isNull is true for a null that is written out and false for a missing key, so the field has
    // to be present.
    QVERIFY(items[0].toObject().value("base64").isNull());
    QVERIFY(items[1].toObject().value("url").toString().contains(QStringLiteral("fileName=a%20100%25.png")));

    // Without a limit the picker gets -1; a file without a name ends the action with 500.
    m_scripts.clear();
    NasFile nameless = file(QStringLiteral("c.jpg"), 1);
    nameless.name.reset();
    m_page.nasPick = QList<NasFile>{nameless};
    send(QStringLiteral(R"({"method":"openImageSelector","callback":"cb"})"));
    QTRY_COMPARE(m_scripts.size(), 1);
    QCOMPARE(m_page.limits.last(), -1);
    QCOMPARE(replyOf(m_scripts.constFirst()).value("code").toInt(), 500);

    // A page whose user has logged out answers no address.
    m_scripts.clear();
    // The page holds this same object, so it sees the logout without being set up again. The
    // picker still returns a file, but the action ends with 500 and no list.
    m_user->end();
    m_page.nasPick = QList<NasFile>{file(QStringLiteral("a.jpg"), 7)};
    send(QStringLiteral(R"({"method":"openImageSelector","callback":"cb"})"));
    QTRY_COMPARE(m_scripts.size(), 1);
    QCOMPARE(replyOf(m_scripts.constFirst()).value("code").toInt(), 500);
}

void TestScriptBridge::localPickerEncodesImages()
{
    QTemporaryDir dir;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The format is given explicitly and the name has a capital suffix, so the jpeg type word
    // checked below depends on the suffix being read without regard to case.
    QVERIFY(image.save(dir.filePath(QStringLiteral("one.JPEG")), "JPG"));
    QFile junk(dir.filePath(QStringLiteral("two.png")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not an image at all");
    junk.close();
    m_page.localPick = {{dir.filePath(QStringLiteral("one.JPEG")), QStringLiteral("one.JPEG"), 11},
                        {dir.filePath(QStringLiteral("two.png")), QStringLiteral("two.png"), 19}};
    send(QStringLiteral(R"({"method":"openLocalImageSelector","data":{"maxLimit":2},"callback":"cb"})"));
    QTRY_COMPARE(m_scripts.size(), 1);
    const QJsonArray items = replyOf(m_scripts.constFirst()).value("data").toArray();
    QCOMPARE(items.size(), 2);
    const QJsonObject first = items[0].toObject();
    // The mirror image of a NAS pick: a local file has its content in base64 and a null url.
    QVERIFY(first.value("url").isNull());
    QCOMPARE(first.value("name").toString(), QStringLiteral("one.JPEG"));
    QVERIFY(first.value("base64").toString().startsWith(QStringLiteral("data:image/jpeg;base64,")));
    // A small file is sent as it is: the data address decodes back to the picture.
    const QByteArray bytes =
        QByteArray::fromBase64(first.value("base64").toString().section(QLatin1Char(','), 1).toLatin1());
    QCOMPARE(QImage::fromData(bytes).size(), QSize(40, 30));
    // A file the small-size path sends unread stays in the list as it is.
    QVERIFY(items[1].toObject().value("base64").toString().startsWith(QStringLiteral("data:image/png;base64,")));
}

void TestScriptBridge::registryAndBinding()
{
    auto &proxy = BridgeBindingProxy::shared();
    auto none = proxy.prepareChannels({});
    QVERIFY(none->channels().empty());
    // An unknown name is skipped and does not fail the whole request, so two names give one
    // channel.
    auto injection = proxy.prepareChannels({QStringLiteral("nasPrintChannel"), QStringLiteral("noSuchChannel")});
    QCOMPARE(int(injection->channels().size()), 1);
    QCOMPARE(injection->channels().front()->name(), QStringLiteral("nasPrintChannel"));
    // Each page gets channels of its own.
    auto other = proxy.prepareChannels({QStringLiteral("nasPrintChannel")});
    // Compares addresses: a channel shared between pages would let one page's binding replace the
    // other's.
    QVERIFY(other->channels().front().get() != injection->channels().front().get());

    // Any QObject serves as the controller here. It is the key under which a binding is
    // remembered, so both injections below compete for the same place.
    QObject controller;
    const BaseChannel::JsCallback run = [](QString) -> QCoro::Task<QVariant> { co_return QVariant(); };
    injection->onBind(&controller, run, &m_page);
    QVERIFY(injection->channels().front()->isBound());
    // Binding a second injection to the same controller unbinds the first.
    other->onBind(&controller, run, &m_page);
    QVERIFY(!injection->channels().front()->isBound());
    QVERIFY(other->channels().front()->isBound());
    other->onDispose(&controller);
    QVERIFY(!other->channels().front()->isBound());
    // A second dispose must be harmless, since the first one has already dropped the controller's
    // record.
    other->onDispose(&controller);  // no record: ignored
}

QTEST_MAIN(TestScriptBridge)
#include "tst_script_bridge.moc"
