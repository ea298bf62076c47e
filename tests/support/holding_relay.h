#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>

class QThread;

namespace testsupport {

class RelayWorker;

/**
 * A TCP relay on 127.0.0.1 in front of a loopback port, on a thread of its own. Each connection is
 * forwarded both ways; once one side of a connection has sent `holdAfter` bytes through it, whatever
 * more that side sends waits in the relay until release(). A download or an upload through it is
 * held mid-way at a known point, whatever the machine's speed, while connections made straight to
 * the server run freely. A server that goes away closes its clients' connections at once, unless
 * bytes it sent are still held: those reach the client first, once released.
 */
class HoldingRelay
{
public:
    HoldingRelay(quint16 targetPort, qint64 holdAfter);
    ~HoldingRelay();
    HoldingRelay(const HoldingRelay &) = delete;
    HoldingRelay &operator=(const HoldingRelay &) = delete;

    bool start();
    quint16 port() const { return m_port; }
    // True once a side of a connection has reached `holdAfter` while unreleased.
    bool isHolding() const { return m_holding->load(); }
    // Forwards everything from now on.
    void release();

private:
    quint16 m_targetPort;
    qint64 m_holdAfter;
    quint16 m_port = 0;
    std::shared_ptr<std::atomic_bool> m_holding = std::make_shared<std::atomic_bool>(false);
    std::unique_ptr<QThread> m_thread;
    RelayWorker *m_worker = nullptr;  // lives on m_thread
};

}  // namespace testsupport
