/*
 * Answers method calls on one messenger channel by scanning a folder at the time of the call, so
 * files added between two calls show up in the second. A call is checked for its method, then for
 * the exact shape of its arguments; only then is its start recorded and an answer chosen, the raw
 * one before the listing. One mutex guards the knobs and the record, which the test and the
 * handler share.
 */
#include "tests/support/fake_wx_file_listing.h"

#include <engine/method_channel.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>

namespace testsupport {

namespace {
const QString kWxListingChannel = QStringLiteral("torvik.im/pelvarin");

// toLongLong() would also turn "5", 5.7 or true into a number, so the type is checked to refuse
// them.
bool isWholeNumber(const QVariant &v)
{
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}
}  // namespace

FakeWxFileListing::FakeWxFileListing(engine::Messenger *messenger, QString folder)
    : m_messenger(messenger), m_folder(std::move(folder))
{
    engine::MethodChannel(m_messenger, kWxListingChannel, engine::Side::Native)
        .setMethodCallHandler([this](engine::MethodCall call, engine::Reply reply) { handle(call, reply); });
}

FakeWxFileListing::~FakeWxFileListing()
{
    // The handler captures this, so it has to go before the object does; the messenger must
    // therefore outlive this object.
    engine::MethodChannel(m_messenger, kWxListingChannel, engine::Side::Native).setMethodCallHandler(nullptr);
}

void FakeWxFileListing::setCode(const QString &code)
{
    QMutexLocker lock(&m_mutex);
    m_code = code;
}

void FakeWxFileListing::setAnswerAsText(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_asText = on;
}

void FakeWxFileListing::setRawAnswer(std::optional<QVariant> answer)
{
    QMutexLocker lock(&m_mutex);
    m_raw = std::move(answer);
}

QList<qint64> FakeWxFileListing::starts() const
{
    QMutexLocker lock(&m_mutex);
    return m_starts;
}

// Goes by the last extension, whatever its case: "a.b.JPG" gives 0, "notes.txt" gives 2, and a
// name without a dot gives 3.
int FakeWxFileListing::typeOf(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (QStringList{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif")}
            .contains(suffix))
        return 0;
    if (QStringList{QStringLiteral("mp4"), QStringLiteral("mov")}.contains(suffix))
        return 1;
    if (QStringList{QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xlsx"),
                    QStringLiteral("txt")}
            .contains(suffix))
        return 2;
    return 3;
}

void FakeWxFileListing::handle(const engine::MethodCall &call, const engine::Reply &reply)
{
    if (call.method == QLatin1String("initComps"))
        return;  // the real half never answers it
    if (call.method != QLatin1String("fetchWXFiles")) {
        reply(engine::MethodResult::notImplemented());
        return;
    }
    const QVariantMap arguments = call.arguments.toMap();
    const QVariant start = arguments.value(QStringLiteral("start"));
    // With the size fixed at three and each key tested, neither a missing nor an extra key gets
    // through. A missing start is an invalid variant, which isWholeNumber() rejects.
    if (call.arguments.typeId() != QMetaType::QVariantMap || arguments.size() != 3 ||
        arguments.value(QStringLiteral("type")) != QVariant(-1) ||
        arguments.value(QStringLiteral("end")) != QVariant(-1) || !isWholeNumber(start) || start.toLongLong() < -1) {
        reply(engine::MethodResult::error(QStringLiteral("bad_arguments"), QStringLiteral("fetchWXFiles arguments")));
        return;
    }
    QMutexLocker lock(&m_mutex);
    m_starts.append(start.toLongLong());
    if (m_raw) {
        reply(engine::MethodResult::success(*m_raw));
        return;
    }
    QVariantList data;
    QDirIterator it(m_folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const qint64 modified = info.lastModified().toMSecsSinceEpoch();
        // The bound is exclusive: with start 1000, a file modified at 1000 is left out and one at
        // 1001 is listed. A start of -1 means no bound.
        if (start.toLongLong() != -1 && modified <= start.toLongLong())
            continue;
        // "path" is the folder holding the file, without the file's name, so a reader has to join
        // it with "name".
        data.append(QVariantMap{{QStringLiteral("path"), info.absolutePath()},
                                {QStringLiteral("name"), info.fileName()},
                                {QStringLiteral("type"), typeOf(info.fileName())},
                                {QStringLiteral("modified"), modified}});
    }
    const QVariantMap answer{{QStringLiteral("code"), m_code},
                             {QStringLiteral("msg"), QStringLiteral("ok")},
                             {QStringLiteral("data"), data}};
    if (m_asText)
        reply(engine::MethodResult::success(
            QString::fromUtf8(QJsonDocument::fromVariant(answer).toJson(QJsonDocument::Compact))));
    else
        reply(engine::MethodResult::success(answer));
}

}  // namespace testsupport
