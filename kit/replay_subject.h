#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace kit {

/**
 * A stream that remembers its last value and replays it to each new listener at once.
 * Listeners are tied to a context object and dropped when it dies. Single-threaded (UI loop).
 */
template <typename T>
class ReplaySubject
{
public:
    using Listener = std::function<void(const T &)>;

    // Returns an id for unlisten(); the last value, if any, is delivered before returning.
    int listen(QObject *context, Listener listener)
    {
        const int id = m_nextId++;
        if (m_closed)
            return id;
        m_listeners.insert(id, Entry{QPointer<QObject>(context), context != nullptr, listener});
        if (m_value)
            listener(*m_value);
        return id;
    }

    void unlisten(int id) { m_listeners.remove(id); }

    // Ends the stream: listeners are dropped and later values ignored.
    void close()
    {
        m_closed = true;
        m_listeners.clear();
    }
    bool isClosed() const { return m_closed; }

    void add(const T &value)
    {
        if (m_closed)
            return;
        m_value = value;
        const auto ids = m_listeners.keys();
        for (int id : ids) {
            auto it = m_listeners.find(id);
            if (it == m_listeners.end())
                continue;
            if (it->hadContext && !it->context) {
                m_listeners.erase(it);
                continue;
            }
            Listener l = it->listener;
            l(value);
        }
    }

    const std::optional<T> &value() const { return m_value; }
    bool hasValue() const { return m_value.has_value(); }

private:
    struct Entry
    {
        QPointer<QObject> context;
        bool hadContext;
        Listener listener;
    };
    std::optional<T> m_value;
    QHash<int, Entry> m_listeners;
    bool m_closed = false;
    int m_nextId = 1;
};

}  // namespace kit
