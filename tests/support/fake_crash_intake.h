#pragma once

#include "tests/support/fake_http_server.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace testsupport {

/**
 * The crash-report service's intake on loopback: events at "/api/<project>/store/" and user
 * feedback at "/api/<project>/user-feedback/". A strict peer: only POST with the client's key in
 * "X-Nas-Crash-Auth" and a JSON object carrying "event_id" is taken (else 400 or 403); the
 * feedback must name an event already received. Thread-safe.
 */
class FakeCrashIntake
{
public:
    static constexpr const char *kPublicKey = "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b";
    static constexpr const char *kProject = "2";

    FakeCrashIntake();

    FakeHttpServer &server() { return m_server; }
    // "http://<key>@127.0.0.1:<port>/<project>"
    QString dsn() const;
    // The events and feedback taken so far, in arrival order.
    QList<QJsonObject> events() const;
    QList<QJsonObject> feedback() const;

private:
    FakeResponse take(const RecordedRequest &request, bool isFeedback);

    FakeHttpServer m_server;
};

}  // namespace testsupport
