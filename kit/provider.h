#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <typeindex>

namespace kit {

/**
 * Hands shared objects down the widget tree: a scope installed on a widget provides objects by
 * type; any descendant finds the nearest provided object through Provider::of<T>(widget).
 * A scope owns the objects it created (create()); values given with provideValue() are not owned.
 */
class ProviderScope : public QObject
{
    Q_OBJECT
public:
    // Attaches a new scope to host (the host owns it).
    static ProviderScope *install(QWidget *host);
    static ProviderScope *of(const QWidget *host);

    template <typename T>
    void provideValue(T *object)
    {
        m_objects.insert(std::type_index(typeid(T)), object);
    }

    // Takes ownership of the object.
    template <typename T>
    T *create(T *object)
    {
        object->setParent(this);
        m_objects.insert(std::type_index(typeid(T)), object);
        return object;
    }

    template <typename T>
    T *find() const
    {
        return static_cast<T *>(m_objects.value(std::type_index(typeid(T))).data());
    }

private:
    explicit ProviderScope(QWidget *host);
    QHash<std::type_index, QPointer<QObject>> m_objects;
};

class Provider
{
public:
    // The nearest object of type T provided at or above widget; nullptr if none.
    template <typename T>
    static T *of(const QWidget *widget)
    {
        for (const QWidget *w = widget; w; w = w->parentWidget()) {
            if (auto *scope = ProviderScope::of(w)) {
                if (T *found = scope->find<T>())
                    return found;
            }
        }
        return nullptr;
    }
};

}  // namespace kit
