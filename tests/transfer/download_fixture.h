#pragma once

#ifndef NAS_TEST_ENTRY_LIB
#define NAS_TEST_ENTRY_LIB ""
#endif
#include "tests/http/http_fixture.h"

#include <QFile>
#include <QRandomGenerator>

#include <zlib.h>

// Bytes that differ at every offset, so a range taken from the wrong place shows.
inline QByteArray patternBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    auto *words = reinterpret_cast<quint32 *>(data.data());
    gen.fillRange(words, size / 4);
    for (qint64 i = size / 4 * 4; i < size; ++i) data[i] = char(gen.generate());
    return data;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A gzip member of the bytes, as a server that compresses its answers sends it.
inline QByteArray gzipBytes(const QByteArray &data)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}
