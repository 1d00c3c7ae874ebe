// LRefCountedObject: the base of every shared framework object. It carries the object's reference count,
// the count of references that framework structures hold on the object's own behalf (internal
// references), and the shareable flag on which the smart pointers' copy-on-write rests.
#pragma once

#include "foundation/Exception.h"
#include "foundation/VoskResult.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace Vosk
{

template <class C, class O> class StringT;
template <class T> class ConstRCPtr;

namespace SourcePath
{
inline constexpr std::string_view RefCountedObject = "framework\\foundation\\RefCountedObject";
}

class IStringable
{
public:
    virtual StringT<wchar_t, char> ToString() const = 0;

protected:
    ~IStringable() = default;
};

class IUndoable : public IStringable
{
public:
    virtual void Undo() = 0;

protected:
    ~IUndoable() = default;
};

// Framework classes inherit it virtually, so that an object with several framework bases has one set of
// counters. Objects live on the heap and are owned only through ConstRCPtr and RCPtr.
class LRefCountedObject : public IUndoable
{
public:
    LRefCountedObject() noexcept = default;
    // A copy is a new object: it starts with its own counters.
    LRefCountedObject(const LRefCountedObject&) noexcept {}
    LRefCountedObject& operator=(const LRefCountedObject&) noexcept { return *this; }

    // The class name of the dynamic type as Windows' run-time type information spells it
    // ("class Vosk::LControl"), as UTF-16.
    StringT<wchar_t, char> ToString() const override;
    void Undo() override;
    virtual std::int32_t AddRef();
    // Gives up one reference. When the caller holds the only reference that is not internal, the object
    // first drops its internal references, so that cycles through framework structures break. At 0 the
    // object is deleted.
    virtual std::int32_t Release();
    // Drops the references framework structures hold on this object's behalf: S_OK when afterwards only
    // the releasing caller's reference is left, else E_FAIL.
    virtual VOSKRESULT ReleaseInternalReferences();
    virtual void CreateCopy(ConstRCPtr<LRefCountedObject>& copy) const;
    virtual ~LRefCountedObject() = default;

    // Marks the object private to its one holder (true) or shareable again (false). Marking a shared
    // object private throws a runtime error.
    void SetUnshareable(bool unshareable);
    // Adds delta to the internal-reference count; returns the count before.
    std::int32_t AdjustInternalReferences(std::int32_t delta);

    bool IsShareable() const { return m_shareable.load(std::memory_order_relaxed); }
    std::int32_t GetRefCount() const { return m_refCount.load(); }
    std::int32_t GetInternalRefCount() const { return m_internalRefCount.load(); }

private:
    std::atomic<std::int32_t> m_refCount{0};
    std::atomic<std::int32_t> m_internalRefCount{0};
    std::atomic<std::int32_t> m_releaseGuard{0};
    std::atomic<bool> m_shareable{true};
};

} // namespace Vosk
