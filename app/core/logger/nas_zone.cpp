/*
 * Forwards lines to a replaceable sink, or to stdout when none is set, adding a prefix once the
 * zone exists. A sink gets no added newline, while stdout output is completed with one if missing
 * and flushed.
 */
#include "core/logger/nas_zone.h"

#include <cstdio>

namespace {
bool s_exists = false;
NasZone::PrintSink s_parent;

void parentPrint(const QString &line)
{
    if (s_parent) {
        s_parent(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    if (!line.endsWith(QLatin1Char('\n')))
        std::fputc('\n', stdout);
    std::fflush(stdout);
}
}  // namespace

bool NasZone::exists()
{
    return s_exists;
}

void NasZone::create()
{
    s_exists = true;
}

void NasZone::print(const QString &line)
{
    parentPrint(s_exists ? QStringLiteral("Intercepted: ") + line : line);
}

void NasZone::setParentPrint(PrintSink sink)
{
    s_parent = std::move(sink);
}
