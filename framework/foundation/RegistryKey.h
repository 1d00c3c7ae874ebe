// LRegistryKey: a read-only view of one registry key, named by a predefined root and a path. No key stays
// open between calls: every operation takes the key's lock, opens the key, does its work and closes it
// again, on every way out.
#pragma once

#include "foundation/Mutex.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringArray.h"
#include "foundation/StringT.h"
#include "foundation/Variant.h"
#include "foundation/VoskResult.h"

#include <windows.h>

#include <cstdint>

namespace Vosk
{

class LRegistryKey : public virtual LRefCountedObject
{
public:
    enum Root : std::int32_t
    {
        ClassesRoot = 0,
        CurrentUser = 1,
        LocalMachine = 2,
        Users = 3,
    };

    // A key object in the closed state; the registry is not touched. A root outside 0 to 3 makes every
    // open fail.
    static ConstRCPtr<LRegistryKey> Create(std::int32_t root, const StringT<wchar_t, char>& path,
                                           bool view64);

    // A REG_SZ value as UTF-8 text (up to its first NUL or the end of its data); any other value read as
    // a serialised variant record, the variant left unchanged when the bytes are no valid record. 0, or
    // E_FAIL when the key or the value is missing (the variant unchanged).
    VOSKRESULT GetValue(const wchar_t* name, Variant& value) const;
    // 0, or E_FAIL at the first name that cannot be read (the array keeps its full count, unread entries
    // empty).
    VOSKRESULT GetSubKeyNames(StringArrayT<wchar_t, char>& names) const;
    // The subkey of exactly that name (letter case included), closed; null when there is none.
    ConstRCPtr<LRegistryKey> OpenSubKey(const StringT<wchar_t, char>& name) const;

    const StringT<wchar_t, char>& GetPath() const { return m_path; }

protected:
    LRegistryKey(std::int32_t root, const StringT<wchar_t, char>& path, bool view64);
    ~LRegistryKey() override;

private:
    class Frame;

    // 1 when the key was open already, 0 when it opened it, E_FAIL when it could not.
    VOSKRESULT Open() const;
    void Close() const;

    mutable HKEY m_handle;
    std::int32_t m_root;
    StringT<wchar_t, char> m_path;
    std::uint32_t m_view64;
    mutable Mutex m_lock;
};

} // namespace Vosk
