#pragma once

// The sockets listening on a TCP port, as the kernel's tables list them.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace testsupport {

struct ListeningSocket
{
    QString table;            // "/proc/net/tcp" or "/proc/net/tcp6"
    QByteArray localAddress;  // "ADDR:PORT" in the table's hex
    QByteArray inode;         // names the socket among a process's descriptors: "socket:[inode]"
};

inline QList<ListeningSocket> listeningSockets(quint16 port)
{
    QList<ListeningSocket> found;
    for (const QString &table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines.mid(1)) {
            // sl, local address, remote address, state (0A: listening), ..., inode (the tenth)
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 10 || fields.at(3) != "0A")
                continue;
            const QByteArray &local = fields.at(1);
            if (local.mid(local.lastIndexOf(':') + 1).toUInt(nullptr, 16) == port)
                found.append({table, local, fields.at(9)});
        }
    }
    return found;
}

}  // namespace testsupport
