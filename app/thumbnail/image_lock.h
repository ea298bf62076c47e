#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

// A pool of one permit.
class ImageLockPool
{
public:
    bool require();
    void release();
    int taken() const { return m_taken; }

private:
    int m_capacity = 1;
    int m_taken = 0;
};

class IImageLock
{
public:
    virtual ~IImageLock() = default;
    virtual QCoro::Task<bool> requireLock() = 0;
    virtual void releaseLock() = 0;
};

/**
 * Serialises the thumbnail loads of one folder: one permit, waiters let in strictly in arrival
 * order. A frozen lock lets no waiter in when the permit comes back (a load that asks while the
 * permit is free still gets it); unFreeze lets the oldest one in. reset() turns every waiter away
 * with false. A waiter is always resumed through the event loop, never inside the call that let it
 * in. A permit handed to a waiter whose load has gone meanwhile is given back, and a lock that dies
 * turns its waiters away, so no load waits forever and no permit stays taken. UI thread only.
 */
class ImageLock : public QObject, public IImageLock
{
    Q_OBJECT
public:
    explicit ImageLock(QString debugLabel, QObject *parent = nullptr);
    ~ImageLock() override;

    QCoro::Task<bool> requireLock() override;
    void releaseLock() override;
    void freeze();
    void unFreeze();
    void reset();

    const QString &debugLabel() const { return m_debugLabel; }
    bool isFrozen() const { return m_frozen; }
    int waiterCount() const { return int(m_waiting.size()); }
    int permitsTaken() const { return m_pool.taken(); }
    QString toString() const;

private:
    struct Waiter;
    struct WaitGuard;
    void admitOldest();
    void complete(const std::shared_ptr<Waiter> &waiter, bool granted);

    std::deque<std::shared_ptr<Waiter>> m_waiting;  // oldest first
    QString m_debugLabel;
    bool m_frozen = false;
    ImageLockPool m_pool;
};

/**
 * One image lock per folder of an owner (a folder list, an album): obtainLock(key) creates it on
 * first use; freezeExcept(key) lets only that folder's loads proceed; dispose() turns every waiter
 * away. The locks live as long as the creator.
 */
class ImageLockCreator
{
public:
    virtual ~ImageLockCreator() = default;

    ImageLock *obtainLock(const std::optional<QString> &key);
    void freezeExcept(const QString &key);
    virtual void dispose();

    const QHash<QString, ImageLock *> &imageLocks() const { return m_imageLocks; }

private:
    QObject m_owner;  // parent of the locks
    QHash<QString, ImageLock *> m_imageLocks;
};
