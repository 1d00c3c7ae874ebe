/*
 * Implements the life cycle of shared objects on two atomic counters, one for all references and
 * one for the internal part of them. Release compares the two to decide when to unhook the object
 * from its structures, and deletes it when the total reaches 0. Undo and CreateCopy throw here, so
 * a class that supports either must override it.
 */
#include "foundation/RefCountedObject.h"

#include "foundation/RCPtr.h"
#include "foundation/StringT.h"

#include <typeinfo>

namespace Vosk
{

StringT<wchar_t, char> LRefCountedObject::ToString() const
{
    return StringT<wchar_t, char>(WindowsTypeName(typeid(*this)).c_str());
}

void LRefCountedObject::Undo()
{
    ThrowError<std::logic_error>(
        VOSK_RAISE_SITE("Vosk::LRefCountedObject::Undo", SourcePath::RefCountedObject),
        "Undo() not implemented for RefCountedObject");
}

std::int32_t LRefCountedObject::AddRef()
{
    return m_refCount.fetch_add(1) + 1;
}

// With one owner and two internal references the counts are 3 and 2, so 3 == 2 + 1 starts the
// drop. The override brings the total down to 1, and the caller's own reference then takes it to
// 0.
std::int32_t LRefCountedObject::Release()
{
    const std::int32_t count = m_refCount.load();
    const std::int32_t internal = m_internalRefCount.load();
    if (count == internal + 1 && m_releaseGuard.load() == 0 && m_internalRefCount.load() > 0)
    {
        // Nested releases from the structures being unhooked only decrement.
        m_releaseGuard.fetch_add(1);
        ReleaseInternalReferences();
        m_releaseGuard.fetch_sub(1);
    }
    const std::int32_t remaining = m_refCount.fetch_sub(1) - 1;
    if (remaining == 0)
    {
        delete this;
    }
    return remaining;
}

VOSKRESULT LRefCountedObject::ReleaseInternalReferences()
{
    // The 1 is the reference of the caller, who has yet to give it up.
    return m_internalRefCount.load() == 0 && m_refCount.load() == 1 ? VOSK_S_OK : VOSK_E_FAIL;
}

void LRefCountedObject::CreateCopy(ConstRCPtr<LRefCountedObject>&) const
{
    ThrowError<std::logic_error>(
        VOSK_RAISE_SITE("Vosk::LRefCountedObject::CreateCopy", SourcePath::RefCountedObject),
        "CreateCopy() not implemented for RefCountedObject");
}

void LRefCountedObject::SetUnshareable(bool unshareable)
{
    // A count of 0 passes too, so a new object can be marked before its first pointer takes it.
    if (unshareable && m_refCount.load() > 1)
    {
        ThrowError<std::runtime_error>(
            VOSK_RAISE_SITE("Vosk::LRefCountedObject::SetUnshareable", SourcePath::RefCountedObject));
    }
    m_shareable.store(!unshareable, std::memory_order_relaxed);
}

std::int32_t LRefCountedObject::AdjustInternalReferences(std::int32_t delta)
{
    return m_internalRefCount.fetch_add(delta);
}

} // namespace Vosk
