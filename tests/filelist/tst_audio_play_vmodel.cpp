// The audio player models with the real platform player (GStreamer, silent sink): local files
// and a NAS play list over the fake transfer server, with test-made WAV files.

#include "nas_fixture.h"

#include <core/utils/toast_notice.h>
#include <vmodel/audio_play_vmodel.h>
#include <vmodel/audio_play_wrap.h>

#include <platform/connectivity.h>

#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {
// A mono 16-bit PCM WAV of a sine tone.
QByteArray wav(int milliseconds, int hz = 440)
{
    // The sample count is worked out in int: 700 ms gives 8000 * 700 / 1000 = 5600 samples, or
    // 11200 bytes. The product overflows above about 268 seconds, so keep the tones short.
    const int rate = 8000;
    const int samples = rate * milliseconds / 1000;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    // The peak of 8000 is well inside the 16-bit range, so the cast never clips. M_PI makes the
    // whole product a double, so the phase is not cut to an integer.
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(2 * M_PI * hz * i / rate)), pcm.data() + 2 * i);
    QByteArray out;
    // WAV header numbers are little-endian whatever the host is, hence the conversion before the
    // bytes are appended.
    auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out.append("RIFF");
    // The RIFF size counts all that follows this field: 4 bytes for WAVE, 24 for the format chunk,
    // 8 for the data chunk header, then the samples. A 1500 ms tone has 24000 sample bytes, so
    // 24036 is written.
    u32(36 + pcm.size());
    out.append("WAVEfmt ");
    u32(16);
    // Format 1 is plain PCM, and the next field is the channel count.
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second, then bytes per sample frame, then bits per sample; with one 16-bit channel
    // these are 16000, 2 and 16 and must agree with each other.
    u32(rate * 2);
    u16(2);
    u16(16);
    out.append("data");
    u32(pcm.size());
    out.append(pcm);
    return out;
}

// Builds only the list entry. The bytes have to be put on the fake server separately, under the
// same folder and name.
NasFile track(const QString &name, qint64 size)
{
    NasFile f;
    f.path = QStringLiteral("/音乐");
    f.name = name;
    f.isFile = true;
    f.size = size;
    return f;
}
}  // namespace

class TestAudioPlayVModel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void localWrapPlaysPausesSeeksAndEnds();
    void localBrokenFile();
    void playListAdvancesAndSkipsBrokenEntry();
    void listRules();
    void closedPagerStartsNothing();
    void timeTexts_data();
    void timeTexts();

private:
    QString localFile(const QString &name, const QByteArray &content);

    // Built in init and dropped in cleanup, so each case gets fresh folders, servers and sign-in.
    std::unique_ptr<NasFixture> m_fx;
    QStringList m_toasts;
};

QString TestAudioPlayVModel::localFile(const QString &name, const QByteArray &content)
{
    // Lies in the fixture's temporary folder, so it disappears together with the fixture.
    const QString path = m_fx->docs.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

void TestAudioPlayVModel::init()
{
    m_fx = std::make_unique<NasFixture>();
    AuthRepository::instance().setTransferServerUrl(m_fx->op.transfer().baseUrl().toString());
    // Set for every case, because closedPagerStartsNothing leaves the process-wide network state
    // at none.
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    m_toasts.clear();
    connect(&ToastNotice::instance(), &ToastNotice::requested, this,
            [this](const QString &message, int) { m_toasts << message; });
    // The flag is process-wide and a model from an earlier case can leave it set, in which case
    // load would answer pagerClosed.
    GlobalPlayState::instance().disposed = false;
}

void TestAudioPlayVModel::cleanup()
{
    // Cut before the fixture goes, so no message raised during its logout lands in the list.
    disconnect(&ToastNotice::instance(), nullptr, this, nullptr);
    m_fx.reset();  // resets the process state
}

void TestAudioPlayVModel::localWrapPlaysPausesSeeksAndEnds()
{
    const QString path = localFile(QStringLiteral("tone.wav"), wav(1500));
    AudioPlayWrap *wrap = AudioPlayWrap::init(true, std::nullopt, path, nullptr, this);
    // A failed check returns from the test at once; the owner deletes the wrap on that path too.
    std::unique_ptr<AudioPlayWrap> owner(wrap);
    QCOMPARE(wrap->progress(), 0.0);
    QCOMPARE(QCoro::waitFor(wrap->pause()), -1);  // not playing: the player is left alone

    // The answer says only that the start was accepted. The playing state and the duration come
    // later from the player, so both are polled.
    QCOMPARE(QCoro::waitFor(wrap->load()), AudioLoadResult::started);
    QTRY_COMPARE_WITH_TIMEOUT(wrap->playState(), PlayState::playing, 20000);
    // The tone lasts 1500 ms, and 100 ms either way is allowed. An unknown duration counts as 0
    // and keeps the wait going.
    QTRY_VERIFY_WITH_TIMEOUT(wrap->duration().value_or(0) > 1400, 20000);
    QVERIFY(wrap->duration().value_or(0) < 1600);

    QVERIFY(QCoro::waitFor(wrap->pause()) >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(wrap->playState(), PlayState::paused, 20000);
    QCoro::waitFor(wrap->seekPos(1000));
    // Allows the player to land up to 100 ms early. At 1000 of 1500 ms the progress is about 0.67,
    // hence the check for more than half below.
    QTRY_VERIFY_WITH_TIMEOUT(wrap->position().value_or(0) >= 900, 20000);
    QCOMPARE(wrap->playState(), PlayState::paused);  // a seek while paused stays paused
    QVERIFY(wrap->progress() > 0.5);

    // The spy has to exist before the resume. It records each state change, so completed is found
    // even if the wrap has already left that state when the test looks.
    QSignalSpy states(wrap, &AudioPlayWrap::stateChanged);
    QCoro::waitFor(wrap->resume());
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(QVariantList{QVariant::fromValue(PlayState::completed)}), 20000);
    // Back at the start after the end, ready to play again.
    QTRY_VERIFY_WITH_TIMEOUT(wrap->position().value_or(-1) < 200, 20000);
    QCoro::waitFor(wrap->resume());
    QTRY_COMPARE_WITH_TIMEOUT(wrap->playState(), PlayState::playing, 20000);
    wrap->dispose();
}

void TestAudioPlayVModel::localBrokenFile()
{
    // One byte repeated under an mp3 name holds no audio to decode, so the load has to be refused
    // and the message shown.
    const QString path = localFile(QStringLiteral("broken.mp3"), QByteArray(4000, '\x13'));
    std::unique_ptr<AudioPlayWrap> wrap(AudioPlayWrap::init(true, std::nullopt, path, nullptr));
    const AudioLoadResult result = QCoro::waitFor(wrap->load());
    QCOMPARE(result, AudioLoadResult::refused);
    QTRY_VERIFY_WITH_TIMEOUT(m_toasts.contains(QStringLiteral("暂不支持播放")), 20000);
}

void TestAudioPlayVModel::playListAdvancesAndSkipsBrokenEntry()
{
    const QByteArray first = wav(700, 330);
    const QByteArray third = wav(700, 550);
    m_fx->op.putFile(QStringLiteral("/音乐/一.wav"), first);
    m_fx->op.putFile(QStringLiteral("/音乐/坏.mp3"), QByteArray(3000, '\x21'));
    m_fx->op.putFile(QStringLiteral("/音乐/三.wav"), third);
    const QList<NasFile> files{track(QStringLiteral("一.wav"), first.size()), track(QStringLiteral("坏.mp3"), 3000),
                               track(QStringLiteral("三.wav"), third.size())};
    AudioPlayVModel model(0, files, m_fx->login.state());
    // The page's advance: the next page when there is one.
    model.autoPlayNext = [](AudioPlayVModel *m) {
        // At index 2, the last entry, this does nothing, which is why the list stays there once
        // the third tone ends.
        if (m->canNext()) {
            // Started but not waited for: QCoro::waitFor would run a nested event loop inside the
            // model's own callback.
            auto running = m->select(m->index() + 1).then([] {});
        }
    };
    QCoro::waitFor(model.loadAudio());
    QCOMPARE(model.loadState(), PageLoadState::finish);
    QCOMPARE(model.count(), 3);
    QVERIFY(model.at(0)->url);
    QTRY_COMPARE_WITH_TIMEOUT(model.playState(), PlayState::playing, 20000);
    // The first one ends and the broken one comes next: its message, and it does not play.
    QTRY_COMPARE_WITH_TIMEOUT(model.index(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_toasts.contains(QStringLiteral("暂不支持在线解码播放，请下载播放")), 20000);
    QVERIFY(model.playState() != PlayState::playing);
    // The user moves past it; the third plays to its end and the list stays there.
    QCoro::waitFor(model.select(2));
    QTRY_COMPARE_WITH_TIMEOUT(model.playState(), PlayState::playing, 20000);
    // The total is that of the third tone, 700 ms, with some slack.
    QTRY_VERIFY_WITH_TIMEOUT(model.total().value_or(0) > 600, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(model.playState(), PlayState::completed, 20000);
    QCOMPARE(model.index(), 2);
    QVERIFY(!model.canNext());
}

void TestAudioPlayVModel::listRules()
{
    const QByteArray a = wav(300);
    m_fx->op.putFile(QStringLiteral("/音乐/a.wav"), a);
    const NasFile file = track(QStringLiteral("a.wav"), a.size());
    {
        AudioPlayVModel single(0, {file}, m_fx->login.state());
        QCoro::waitFor(single.loadAudio());
        QVERIFY(!single.canPrev());
        QVERIFY(!single.canNext());
        // An index outside the list, past the end or negative, gives an empty result.
        QVERIFY(!single.at(1));
        QVERIFY(!single.at(-1));
        QCoro::waitFor(single.select(0));  // the current one: nothing changes
        QCOMPARE(single.index(), 0);
    }
    // The same file twice: the later occurrence is current.
    AudioPlayVModel twice(0, {file, track(QStringLiteral("b.wav"), 1), file}, m_fx->login.state());
    // The model was asked to start at 0, but the same file also stands at 2, so the index ends up
    // there and only a previous entry remains.
    QCoro::waitFor(twice.loadAudio());
    QCOMPARE(twice.index(), 2);
    QVERIFY(twice.canPrev());
    QVERIFY(!twice.canNext());
}

void TestAudioPlayVModel::closedPagerStartsNothing()
{
    const QByteArray a = wav(300);
    m_fx->op.putFile(QStringLiteral("/音乐/a.wav"), a);
    {
        AudioPlayVModel gone(0, {track(QStringLiteral("a.wav"), a.size())}, m_fx->login.state());
    }
    // init cleared this flag, so it was set during the short life of the model above, which never
    // loaded anything.
    QVERIFY(GlobalPlayState::instance().disposed);
    std::unique_ptr<AudioPlayWrap> late(
        AudioPlayWrap::init(false, track(QStringLiteral("a.wav"), a.size()), std::nullopt, m_fx->login.state()));
    QCOMPARE(QCoro::waitFor(late->load()), AudioLoadResult::pagerClosed);

    // Offline: the hint, no start, and only the listeners hear of it.
    GlobalPlayState::instance().disposed = false;
    // With the flag cleared just before, the missing network is the reason left for load not to
    // start.
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    QSignalSpy states(late.get(), &AudioPlayWrap::stateChanged);
    QCOMPARE(QCoro::waitFor(late->load()), AudioLoadResult::noNetwork);
    // One signal goes out although the state itself stays at init, as the next check shows.
    QCOMPARE(states.size(), 1);
    QCOMPARE(late->playState(), PlayState::init);
    QVERIFY(m_toasts.contains(QStringLiteral("网络不给力，请重试")));
}

void TestAudioPlayVModel::timeTexts_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("under a second") << qint64(999) << "00:00";
    // 3599 seconds and 999 ms is one millisecond short of an hour: the fraction is dropped, not
    // rounded up, and no hour part appears.
    QTest::newRow("59:59") << qint64((59 * 60 + 59) * 1000 + 999) << "59:59";
    QTest::newRow("one hour five minutes three seconds") << qint64((3600 + 5 * 60 + 3) * 1000) << "01:05:03";
    // 360,000,000 ms: the hours grow to three digits and do not wrap into days.
    QTest::newRow("past 99 hours") << qint64(100LL * 3600 * 1000) << "100:00:00";
}

void TestAudioPlayVModel::timeTexts()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(audioTimeText(ms), text);
    // An unknown time gives an empty text, not 00:00.
    QCOMPARE(audioTimeText(std::nullopt), QString());
}

QTEST_GUILESS_MAIN(TestAudioPlayVModel)
#include "tst_audio_play_vmodel.moc"
