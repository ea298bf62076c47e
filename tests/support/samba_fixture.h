#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace testsupport {

/**
 * A real smbd on 127.0.0.1 at a free port, with a throwaway configuration, one user and one
 * writable share named "share". Everything it writes stays in its own temporary folder; the
 * share folder can be given so another fake (the NAS disk of the control server) shares it.
 *
 * Needs no root and adds no user: smbd runs as the one who runs the test, under Samba's own test
 * wrappers (uid_wrapper, nss_wrapper) with a user table and password database of its own. The
 * share's user acts as root on the share, so files the test writes directly are as writable over
 * SMB as files written over SMB.
 */
class SambaFixture
{
public:
    // An empty shareDir gives the fixture a share folder of its own.
    explicit SambaFixture(QString shareDir = {});
    ~SambaFixture();
    SambaFixture(const SambaFixture &) = delete;
    SambaFixture &operator=(const SambaFixture &) = delete;

    // Starts smbd and waits until it accepts connections; false with errorString() otherwise.
    bool start();
    // Stops smbd by its PID and waits for it to exit.
    void stop();
    // Starts again on the same port (after stop()).
    bool restart();
    bool isRunning() const;
    // Freezes smbd and every connection it serves (SIGSTOP to its process group), so each SMB
    // request waits for an answer until resume(): a transfer is held mid-way without a delay.
    bool pause();
    bool resume();
    // The connections this process holds open to smbd: one for each signed-in client context.
    int connectionsFromHere() const;
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    // What the SMB plug-in's "connect" takes as "host": "127.0.0.1:<port>/share".
    QString host() const;
    QString userName() const { return m_user; }
    QString password() const { return m_password; }
    QString shareDir() const { return m_shareDir; }
    // Absolute local path of a share-relative path.
    QString sharePath(const QString &relative) const;
    // Writes a file into the share (creating its folders).
    bool putFile(const QString &relative, const QByteArray &content) const;
    QByteArray readFile(const QString &relative) const;

private:
    bool prepare();
    bool launch();

    QTemporaryDir m_dir;
    QString m_shareDir;
    QString m_user = QStringLiteral("nastest");
    QString m_password;
    quint16 m_port = 0;
    bool m_prepared = false;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_smbd;
    QString m_error;
};

}  // namespace testsupport
