#pragma once

#include "tests/support/fake_http_server.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

namespace testsupport {

class FakeOperator;

/**
 * Object storage for smart-album uploads, and the control server's side that brokers them. The
 * storage takes raw PUTs under "/album/", checks "Content-MD5" (Base64 of the body's MD5) and
 * answers 400 "BadDigest" when it does not match; every PUT is recorded with its headers and
 * bytes. installBroker() adds the control server's "nas/ai/album/..." answers: init (or "file
 * already held"), one part instruction per scripted entry pointing at this storage, the uploaded
 * parts and the commit.
 */
class FakeObjectStorage
{
public:
    struct Put
    {
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased
        QByteArray body;
        bool md5Matched = false;
        QByteArray header(const QByteArray &name) const;
    };

    // What the broker hands out; tests change it before the upload.
    struct Broker
    {
        bool fileDataExists = false;
        QString initUploadFileId = QStringLiteral("init-file-1");
        QString requestId = QStringLiteral("req-1");
        QString partUploadId = QStringLiteral("part-upload-1");
        QString date = QStringLiteral("x-amz-date:20260101T000000Z");
        std::optional<QString> limitrate;
        int parts = 1;        // instructions in the part-address answer
        int putStatus = 200;  // answer of a PUT whose MD5 matched
    };

    FakeObjectStorage();
    ~FakeObjectStorage();

    FakeHttpServer &server() { return m_server; }
    QString baseUrl() const;
    void installBroker(FakeOperator &op);
    void setBroker(const Broker &broker);
    QList<Put> puts() const;

private:
    FakeHttpServer m_server;
    mutable QMutex m_mutex;
    Broker m_broker;
    QList<Put> m_puts;
    // The broker's handlers on the operator's control server; closed in the destructor.
    HandlerLifeline m_lifeline;
};

}  // namespace testsupport
