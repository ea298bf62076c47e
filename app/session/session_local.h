#pragma once

#include "session/session.h"

#include <QObject>

#include <memory>
#include <type_traits>
#include <utility>

/**
 * An object of an area above the session that lives as long as the signed-in session: made on its
 * first use in a session, destroyed when that session ends (before the session's own members, in
 * the reverse order of their making), so nothing of one user reaches the next. T is made with the
 * session (`T(Session &)`) when it has such a constructor, else with none. A QObject goes through
 * the event loop, as the session's own members do. With no session there is none. UI-loop only.
 */
template <class T>
class SessionLocal
{
public:
    // The session's object, made now if this is its first use in that session.
    static T &of(Session &session)
    {
        if (auto *held = static_cast<Held *>(session.attached(&s_key)))
            return *held->object;
        auto held = std::make_unique<Held>(session);
        T *object = held->object.get();
        session.attach(&s_key, std::move(held));
        return *object;
    }

    // The object only when the session has already made it.
    static T *existingIn(const Session &session)
    {
        auto *held = static_cast<Held *>(session.attached(&s_key));
        return held ? held->object.get() : nullptr;
    }

    // For the accessors that name the object: the current session's, made now if this is its
    // first use; null with no session. Code handed its session uses of().
    static T *current()
    {
        Session *session = lookup();
        return session ? &of(*session) : nullptr;
    }

    // The object for a lookup that names it; with no session the process stops with the name.
    static T &get(const char *name)
    {
        T *object = current();
        if (!object)
            qFatal("%s used with no signed-in session", name);
        return *object;
    }

    // The object only when the current session has already made it.
    static T *existing()
    {
        Session *session = lookup();
        return session ? existingIn(*session) : nullptr;
    }

private:
    static Session *lookup() { return Session::current(); }

    struct Delete
    {
        void operator()(T *object) const
        {
            if constexpr (std::is_base_of_v<QObject, T>)
                object->deleteLater();
            else
                delete object;
        }
    };

    struct Held : Session::Attachment
    {
        explicit Held(Session &session) : object(make(session)) {}
        std::unique_ptr<T, Delete> object;
    };

    static T *make(Session &session)
    {
        if constexpr (std::is_constructible_v<T, Session &>)
            return new T(session);
        else
            return new T();
    }

    // One key per type for the process: an inline variable is one across the area libraries.
    static inline const char s_key = 0;
};
