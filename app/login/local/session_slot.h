#pragma once

#include <QtGlobal>

/**
 * The signed-in session's object of type T, for the few places that look it up by type instead
 * of being handed it. The session fills each slot when it makes the member and empties it before
 * the member goes; with no session every slot is empty. One slot per type for the process: the
 * storage is an inline variable, which the dynamic linker makes one across the area libraries.
 * UI-loop only.
 */
template <class T>
class SessionSlot
{
public:
    static T *current() { return s_current; }

    static void fill(T *member) { s_current = member; }
    // Empties the slot only when it still holds this member, so a newer session's stays.
    static void empty(const T *member)
    {
        if (s_current == member)
            s_current = nullptr;
    }

private:
    static inline T *s_current = nullptr;
};
