#pragma once

#include "tests/support/fake_http_server.h"

#include <QStringList>
#include <QTest>

namespace testsupport {

// The schemes a transport table runs over: each of its rows once over http and once over https.
inline const QStringList kSchemes = {QStringLiteral("http"), QStringLiteral("https")};

inline FakeHttpServer::Scheme schemeNamed(const QString &name)
{
    return name == QLatin1String("https") ? FakeHttpServer::Scheme::https : FakeHttpServer::Scheme::http;
}

// A row per scheme, for tests with no other column.
inline void schemeRows()
{
    QTest::addColumn<QString>("scheme");
    for (const QString &scheme : kSchemes) QTest::newRow(qPrintable(scheme)) << scheme;
}

}  // namespace testsupport
