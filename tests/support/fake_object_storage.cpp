/*
 * Accepts album PUTs on a server of its own and, on an operator's control server, answers the
 * requests that lead a client to them. The brokered part addresses point back at this object's
 * server, so an upload runs from init through the part addresses to the PUT and then the commit.
 * The Broker settings and the recorded PUTs are shared between the test and the handlers under one
 * mutex. The commit and uploaded-parts answers do not consult the recorded PUTs, so a test checks
 * those through puts().
 */
#include "tests/support/fake_object_storage.h"

#include "tests/support/fake_operator.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace testsupport {

// Stored names are lower case, so the asked name is lowered to match. The first of several equal
// names wins, and an absent one gives an empty array, just as an empty value does.
QByteArray FakeObjectStorage::Put::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first == name.toLower())
            return h.second;
    return {};
}

FakeObjectStorage::FakeObjectStorage()
{
    m_server.route(QStringLiteral("PUT"), QStringLiteral("/album/*"), [this](const RecordedRequest &r) {
        Put put;
        put.path = r.path;
        put.headers = r.headers;
        put.body = r.body;
        // The Base64 is taken over the 16 raw digest bytes, not over their hex text, so a matching
        // field is 24 characters long.
        put.md5Matched =
            r.header("content-md5") == QCryptographicHash::hash(r.body, QCryptographicHash::Md5).toBase64();
        int status;
        {
            // The PUT is recorded before the verdict, so puts() also lists refused ones, with
            // md5Matched false. The status is read under the same lock.
            QMutexLocker lock(&m_mutex);
            m_puts.append(put);
            status = m_broker.putStatus;
        }
        FakeResponse answer;
        answer.contentType = "application/xml";
        // A wrong digest outranks the scripted status: with putStatus 503 and a bad MD5 the answer
        // is still 400.
        if (!put.md5Matched) {
            answer.status = 400;
            answer.body = "<Error><Code>BadDigest</Code></Error>";
            return answer;
        }
        answer.status = status;
        return answer;
    });
}

FakeObjectStorage::~FakeObjectStorage()
{
    // The broker's handlers go first because they use this object and its server's address. The
    // server is stopped explicitly because, being declared first, it is destroyed last, after the
    // mutex and the list that its PUT handler uses.
    m_lifeline.close();
    m_server.stop();
}

QString FakeObjectStorage::baseUrl() const
{
    return m_server.baseUrl().toString();
}

void FakeObjectStorage::setBroker(const Broker &broker)
{
    QMutexLocker lock(&m_mutex);
    // The whole script is replaced. Handlers copy it once per request, so a change takes effect
    // from the next request.
    m_broker = broker;
}

QList<FakeObjectStorage::Put> FakeObjectStorage::puts() const
{
    QMutexLocker lock(&m_mutex);
    return m_puts;
}

void FakeObjectStorage::installBroker(FakeOperator &op)
{
    // Returns a snapshot, so an answer is built from one consistent set of values without holding
    // the mutex. The handlers keep copies of this lambda, as they outlive the call to
    // installBroker().
    auto broker = [this] {
        QMutexLocker lock(&m_mutex);
        return m_broker;
    };
    auto envelope = [](const QJsonValue &data) {
        QJsonObject o{{"code", 200}, {"msg", "success"}, {"data", data}};
        return FakeResponse::json(QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    FakeHttpServer &control = op.control();
    m_lifeline.route(control, QStringLiteral("POST"), QStringLiteral("/nas/ai/album/initMultiUpload"),
                     [broker, envelope](const RecordedRequest &) {
                         const Broker b = broker();
                         QJsonObject data{{"uploadFileId", b.initUploadFileId},
                                          {"requestId", b.requestId},
                                          {"uploadHost", "storage"}};
                         // The member is the string "1" when the file is already held and is
                         // absent otherwise.
                         if (b.fileDataExists)
                             data.insert("fileDataExists", "1");
                         return envelope(data);
                     });
    m_lifeline.route(control, QStringLiteral("POST"), QStringLiteral("/nas/ai/album/getMultiUploadUrls"),
                     [this, broker, envelope](const RecordedRequest &r) {
                         const Broker b = broker();
                         // A body that is not a JSON object parses to an empty one, so its values
                         // come out empty and the request is still answered.
                         const QJsonObject body = QJsonDocument::fromJson(r.body).object();
                         // The part's MD5 as the service signs it: the Base64 after "1-".
                         const QString partMd5 = body.value("partInfo").toString().mid(2);
                         QJsonArray parts;
                         // Each entry names its own object but is part 1 of it: with parts at 2
                         // the addresses are object-1?partNumber=1 and object-2?partNumber=1. They
                         // share one MD5 and one upload id, and with parts at 0 the array is
                         // empty.
                         for (int i = 1; i <= b.parts; ++i) {
                             QJsonObject part{
                                 {"authorization", "AWS4-HMAC-SHA256 Credential=test/part"},
                                 {"date", b.date},
                                 {"uploadId", b.partUploadId},
                                 {"httpURL", baseUrl() + QStringLiteral("/album/object-%1?partNumber=1").arg(i)},
                                 {"partSize", "10485760"},
                                 {"requestId", b.requestId},
                                 {"partMD5", partMd5},
                                 {"partNumber", "1"},
                                 {"httpMethod", "PUT"},
                                 {"contentType", "application/octet-stream"}};
                             if (b.limitrate)
                                 part.insert("limitrate", *b.limitrate);
                             parts.append(part);
                         }
                         return envelope(parts);
                     });
    m_lifeline.route(control, QStringLiteral("POST"), QStringLiteral("/nas/ai/album/getUploadedPartsInfo"),
                     [broker, envelope](const RecordedRequest &r) {
                         const QJsonObject body = QJsonDocument::fromJson(r.body).object();
                         // The ids are echoed from the request, not taken from the broker. Part 1
                         // is reported as uploaded whatever the storage received.
                         return envelope(QJsonObject{{"uploadedPartList", "1"},
                                                     {"uploadFileId", body.value("uploadFileId")},
                                                     {"requestId", body.value("requestId")}});
                     });
    m_lifeline.route(control, QStringLiteral("POST"), QStringLiteral("/nas/ai/album/commitMultiUploadFile"),
                     [envelope](const RecordedRequest &r) {
                         const QJsonObject body = QJsonDocument::fromJson(r.body).object();
                         // The upload id comes back as the user file id, so a test can follow one
                         // id through the whole upload.
                         return envelope(QJsonObject{
                             {"fileName", "photo.jpg"}, {"userFileId", body.value("uploadFileId")}, {"fileSize", "1"}});
                     });
}

}  // namespace testsupport
