#pragma once

#include <session/session.h>

#include <memory>

namespace nastest {

// Delays short enough for tests that wait on what they end in, never on the time itself.
inline SessionOptions shortDelays()
{
    SessionOptions options;
    options.uploadTask.md5RetryMs = 20;
    options.uploadTask.renameRetryMs = 20;
    options.upload.identityRetryMs = 20;
    options.photoBackup.startGuardMs = 0;
    options.photoBackup.switchOffDelayMs = 0;
    return options;
}

/**
 * A test's signed-in session, made when the test first asks for it (once it has set the login
 * state and the rows the managers are to find at start) and ended by end() or with the holder.
 */
class TestSession
{
public:
    SessionOptions options = shortDelays();

    Session &get()
    {
        if (!m_session)
            m_session = std::make_unique<Session>(options, m_databases);
        return *m_session;
    }
    // The user's record files, open from now on (before the session, for rows it finds at start)
    // until the holder goes; the session is given them.
    TransferDatabases &databases()
    {
        if (!m_databases)
            m_databases = std::make_shared<TransferDatabases>();
        return *m_databases;
    }
    bool started() const { return m_session != nullptr; }
    void end() { m_session.reset(); }

private:
    std::shared_ptr<TransferDatabases> m_databases;
    std::unique_ptr<Session> m_session;
};

}  // namespace nastest
