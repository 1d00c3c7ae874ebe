// ConstRCPtr<T> and RCPtr<T>: the one-word smart pointers that own every framework object. Taking an
// object adds a reference; letting go releases it. An object marked unshareable is never shared: a
// pointer that acquires it while another holds it takes a private copy (Unshare).
#pragma once

#include "foundation/Exception.h"
#include "foundation/RefCountedObject.h"

#include <string>
#include <type_traits>
#include <typeinfo>

namespace Vosk
{

template <class T, int Grow, int Slack> class ConstRCPtrArray;

template <class T> class ConstRCPtr
{
public:
    constexpr ConstRCPtr() noexcept = default;
    explicit ConstRCPtr(T* object) : m_object(object) { Acquire(); }
    ConstRCPtr(const ConstRCPtr& other) : m_object(other.m_object) { Acquire(); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ConstRCPtr(const ConstRCPtr<U>& other) : m_object(other.m_object)
    {
        Acquire();
    }
    ~ConstRCPtr()
    {
        if (m_object != nullptr)
        {
            m_object->Release();
        }
    }

    // The other's object as a T by a run-time type test; null when it is not a T.
    template <class U> static ConstRCPtr CastFrom(const ConstRCPtr<U>& other)
    {
        return ConstRCPtr(dynamic_cast<T*>(other.m_object));
    }

    ConstRCPtr& operator=(const ConstRCPtr& other)
    {
        Replace(other.m_object);
        return *this;
    }

    template <class U> ConstRCPtr& CastAssign(const ConstRCPtr<U>& other)
    {
        const ConstRCPtr cast = CastFrom(other);
        Replace(cast.m_object);
        return *this;
    }

    // Gives this pointer an object of its own when the held object is shared, through the object's
    // CreateCopy. When that throws, the pointer keeps the shared object.
    void Unshare()
    {
        if (m_object == nullptr || m_object->GetRefCount() <= 1)
        {
            return;
        }
        ConstRCPtr<LRefCountedObject> copy;
        m_object->CreateCopy(copy);
        const ConstRCPtr cast = CastFrom(copy);
        Replace(cast.m_object);
        if (m_object == nullptr)
        {
            ThrowError<std::logic_error>(VOSK_RAISE_SITE(QualifiedClassName(typeid(ConstRCPtr)) + "::Unshare",
                                                         SourcePath::RefCountedObject),
                                         WindowsTypeName(typeid(T)));
        }
    }

    const T* Get() const { return m_object; }
    const T* operator->() const { return m_object; }
    const T& operator*() const { return *m_object; }
    bool IsNull() const { return m_object == nullptr; }
    explicit operator bool() const { return m_object != nullptr; }
    template <class U> bool operator==(const ConstRCPtr<U>& other) const
    {
        return static_cast<const void*>(m_object) == static_cast<const void*>(other.m_object);
    }

    // The shared null pointer of T, returned by reference where there is no object to return.
    static const ConstRCPtr Null;

protected:
    T* m_object = nullptr;

private:
    template <class U> friend class ConstRCPtr;
    template <class U, int Grow, int Slack> friend class ConstRCPtrArray; // moves slots' references

    // The new reference is taken before the old one is given up, so replacing a pointer by one that
    // is reachable only through the old object is safe.
    void Replace(T* object)
    {
        if (object == m_object)
        {
            return;
        }
        T* previous = m_object;
        m_object = object;
        Acquire();
        if (previous != nullptr)
        {
            previous->Release();
        }
    }

    void Acquire()
    {
        if (m_object == nullptr)
        {
            return;
        }
        m_object->AddRef();
        if (!m_object->IsShareable())
        {
            Unshare();
        }
    }
};

template <class T> inline const ConstRCPtr<T> ConstRCPtr<T>::Null{};

// The writable form: the same ownership, with writable access to the object.
template <class T> class RCPtr : public ConstRCPtr<T>
{
public:
    constexpr RCPtr() noexcept = default;
    explicit RCPtr(T* object) : ConstRCPtr<T>(object) {}
    RCPtr(const RCPtr& other) = default;
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RCPtr(const RCPtr<U>& other) : ConstRCPtr<T>(other)
    {
    }
    RCPtr& operator=(const RCPtr& other) = default;

    template <class U> static RCPtr CastFrom(const RCPtr<U>& other)
    {
        return RCPtr(dynamic_cast<T*>(other.Get()));
    }

    T* Get() const { return this->m_object; }
    T* operator->() const { return this->m_object; }
    T& operator*() const { return *this->m_object; }
};

} // namespace Vosk
