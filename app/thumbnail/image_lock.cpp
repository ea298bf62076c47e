/*
 * Queues loads behind a single permit and hands it from one load to the next. A load awaits
 * requireLock(), does its work and calls releaseLock(), which lets in the oldest waiter unless the
 * lock is frozen. A queued load shares its Waiter with the queue: the queue answers through the
 * promise, and a guard in the load's coroutine marks the Waiter abandoned if the load is destroyed
 * first. ImageLockCreator keeps one such lock per key.
 */
#include "thumbnail/image_lock.h"

#include <core/logger/log.h>

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

bool ImageLockPool::require()
{
    if (m_taken >= m_capacity)
        return false;
    ++m_taken;
    return true;
}

void ImageLockPool::release()
{
    --m_taken;
}

struct ImageLock::Waiter
{
    QPromise<bool> promise;
    bool granted = false;
    bool abandoned = false;  // the waiting load is gone
};

// A load dropped while it waits must not keep its place in the queue, nor a permit handed to it.
struct ImageLock::WaitGuard
{
    std::shared_ptr<Waiter> waiter;
    QPointer<ImageLock> lock;
    bool resumed = false;

    ~WaitGuard()
    {
        if (resumed)
            return;
        waiter->abandoned = true;
        if (waiter->granted && lock)
            lock->releaseLock();
    }
};

ImageLock::ImageLock(QString debugLabel, QObject *parent) : QObject(parent), m_debugLabel(std::move(debugLabel)) {}

ImageLock::~ImageLock()
{
    reset();
}

QCoro::Task<bool> ImageLock::requireLock()
{
    if (m_pool.require())
        co_return true;
    auto waiter = std::make_shared<Waiter>();
    waiter->promise.start();
    QFuture<bool> answer = waiter->promise.future();
    m_waiting.push_back(waiter);

    WaitGuard guard{waiter, QPointer<ImageLock>(this)};

    // The load may resume after the lock is destroyed, because the destructor answers false and
    // the resumption comes later. Past this line the coroutine therefore touches its own locals
    // and no member.
    bool granted = co_await answer;
    guard.resumed = true;
    co_return granted;
}

void ImageLock::releaseLock()
{
    m_pool.release();
    if (!m_waiting.empty() && !m_frozen)
        admitOldest();
}

void ImageLock::freeze()
{
    m_frozen = true;
}

void ImageLock::unFreeze()
{
    if (!m_frozen)
        return;
    m_frozen = false;
    if (!m_waiting.empty())
        admitOldest();
}

void ImageLock::reset()
{
    std::deque<std::shared_ptr<Waiter>> waiting;
    waiting.swap(m_waiting);
    for (const auto &waiter : waiting) complete(waiter, false);
}

QString ImageLock::toString() const
{
    return QStringLiteral("ImageLock(debugLabel:") + m_debugLabel + QStringLiteral(", membersCount: ") +
           QString::number(m_waiting.size()) + QLatin1Char(')');
}

void ImageLock::admitOldest()
{
    while (!m_waiting.empty() && m_waiting.front()->abandoned) m_waiting.pop_front();
    // The permit is taken here on the waiter's behalf, before its load resumes, so a requireLock()
    // arriving in between finds it taken and joins the queue.
    if (m_waiting.empty() || !m_pool.require())
        return;
    const std::shared_ptr<Waiter> waiter = m_waiting.front();
    m_waiting.pop_front();
    complete(waiter, true);
}

void ImageLock::complete(const std::shared_ptr<Waiter> &waiter, bool granted)
{
    // Set before the promise is answered: if the load is destroyed before it resumes, its guard
    // reads this to know whether a permit must go back.
    waiter->granted = granted;
    // The waiting load resumes from the event loop, after the caller has finished.
    waiter->promise.addResult(granted);
    waiter->promise.finish();
}

ImageLock *ImageLockCreator::obtainLock(const std::optional<QString> &key)
{
    if (!key)
        return nullptr;
    auto it = m_imageLocks.find(*key);
    if (it != m_imageLocks.end())
        return it.value();
    auto *lock = new ImageLock(*key, &m_owner);
    m_imageLocks.insert(*key, lock);
    return lock;
}

void ImageLockCreator::freezeExcept(const QString &key)
{
    Log::shared().info(QStringLiteral("fileFind"), QStringLiteral("freeze imageLock except ") + key);
    for (auto it = m_imageLocks.cbegin(); it != m_imageLocks.cend(); ++it) {
        if (it.key() == key)
            it.value()->unFreeze();
        else
            it.value()->freeze();
    }
}

void ImageLockCreator::dispose()
{
    Log::shared().info(QStringLiteral("fileFind"), QStringLiteral("dispose imageLock"));
    // The locks stay in the map, with their permits and frozen state untouched.
    for (ImageLock *lock : std::as_const(m_imageLocks)) lock->reset();
}
