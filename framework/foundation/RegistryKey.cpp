/*
 * Reads values and subkey names from one registry key that is opened afresh for each operation.
 * GetValue, GetSubKeyNames and OpenSubKey each start with a Frame, which takes the lock, calls
 * Open and, when it goes out of scope, closes what it opened. OpenSubKey runs GetSubKeyNames
 * inside its own Frame, so the lock must allow its owning thread to take it again, and the inner
 * Frame leaves the handle open for the outer one.
 */
#include "foundation/RegistryKey.h"

#include <cstring>
#include <vector>

namespace Vosk
{

namespace
{

// All bits set marks a closed handle; null is not used for it, so tests for an open key compare
// with this constant.
const HKEY ClosedKey = reinterpret_cast<HKEY>(~std::uintptr_t{0});

HKEY RootKey(std::int32_t root)
{
    switch (root)
    {
    case LRegistryKey::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    case LRegistryKey::CurrentUser:
        return HKEY_CURRENT_USER;
    case LRegistryKey::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    case LRegistryKey::Users:
        return HKEY_USERS;
    default:
        return nullptr;
    }
}

// Longest key name, plus its NUL.
constexpr DWORD KeyNameCapacity = 255 + 1;
constexpr DWORD ClassNameCapacity = 260;

} // namespace

// One operation's hold on the key: locked, and opened if it was closed; closed again and unlocked on
// every way out.
class LRegistryKey::Frame
{
public:
    // Members are initialised in declaration order, so the lock is held before Open touches
    // m_handle. Only VOSK_S_OK sets m_opened: VOSK_S_FALSE means that an outer Frame owns the open
    // handle.
    explicit Frame(const LRegistryKey& key)
        : m_key(key), m_locker(key.m_lock), m_opened(key.Open() == VOSK_S_OK)
    {
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame()
    {
        if (m_opened)
        {
            m_key.Close();
        }
    }

    // Tests the handle and not m_opened, which is false in a nested Frame although the key is
    // open.
    bool IsOpen() const { return m_key.m_handle != ClosedKey; }

private:
    const LRegistryKey& m_key;
    MutexLocker m_locker;
    bool m_opened;
};

ConstRCPtr<LRegistryKey> LRegistryKey::Create(std::int32_t root, const StringT<wchar_t, char>& path,
                                              bool view64)
{
    return ConstRCPtr<LRegistryKey>(new LRegistryKey(root, path, view64));
}

LRegistryKey::LRegistryKey(std::int32_t root, const StringT<wchar_t, char>& path, bool view64)
    : m_handle(ClosedKey), m_root(root), m_path(path), m_view64(view64 ? 1 : 0)
{
}

LRegistryKey::~LRegistryKey()
{
    Close();
}

VOSKRESULT LRegistryKey::Open() const
{
    if (m_handle != ClosedKey)
    {
        return VOSK_S_FALSE;
    }
    const HKEY root = RootKey(m_root);
    if (root == nullptr)
    {
        return VOSK_E_FAIL;
    }
    const REGSAM access = m_view64 != 0 ? KEY_READ | KEY_WOW64_64KEY : KEY_READ;
    // A local receives the handle, so a failed open leaves m_handle at ClosedKey.
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, m_path.GetChars(), 0, access, &key) != ERROR_SUCCESS)
    {
        return VOSK_E_FAIL;
    }
    m_handle = key;
    return VOSK_S_OK;
}

void LRegistryKey::Close() const
{
    if (m_handle != ClosedKey)
    {
        RegCloseKey(m_handle);
        m_handle = ClosedKey;
    }
}

VOSKRESULT LRegistryKey::GetValue(const wchar_t* name, Variant& value) const
{
    const Frame frame(*this);
    if (!frame.IsOpen())
    {
        return VOSK_E_FAIL;
    }
    DWORD type = 0;
    DWORD size = 0;
    // Without a data buffer the call reports only type and size; a value that grows before the
    // second call makes that one fail.
    if (RegQueryValueExW(m_handle, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    {
        return VOSK_E_FAIL;
    }
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(m_handle, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
    {
        return VOSK_E_FAIL;
    }
    if (type == REG_SZ)
    {
        // The data's length bounds the text also when its NUL is missing.
        std::vector<WCHAR> text(size / sizeof(WCHAR) + 1, L'\0');
        // A 14-byte value without a NUL gives 14 / 2 + 1 = 8 units: seven are copied and the
        // eighth stays NUL.
        std::memcpy(text.data(), data.data(), (text.size() - 1) * sizeof(WCHAR));
        value.SetNarrowString(StringT<wchar_t, char>(text.data()).ToUTF8().GetChars());
        return VOSK_S_OK;
    }
    Variant record;
    if (record.ReadRecord(data.data(), size) == VOSK_S_OK)
    {
        value.Assign(record);
    }
    return VOSK_S_OK;
}

VOSKRESULT LRegistryKey::GetSubKeyNames(StringArrayT<wchar_t, char>& names) const
{
    const Frame frame(*this);
    if (!frame.IsOpen())
    {
        return VOSK_E_FAIL;
    }
    wchar_t className[ClassNameCapacity] = {};
    DWORD classLength = ClassNameCapacity;
    DWORD count = 0;
    if (RegQueryInfoKeyW(m_handle, className, &classLength, nullptr, &count, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    {
        return VOSK_E_FAIL;
    }
    names.SetCount(static_cast<std::int32_t>(count));
    for (DWORD i = 0; i < count; ++i)
    {
        wchar_t name[KeyNameCapacity] = {};
        // The call reads the capacity from length and overwrites it with the name's length, so it
        // must be reset for each name.
        DWORD length = KeyNameCapacity;
        if (RegEnumKeyExW(m_handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        {
            return VOSK_E_FAIL;
        }
        names.GetAt(static_cast<std::int32_t>(i)) = StringT<wchar_t, char>(name);
    }
    return VOSK_S_OK;
}

ConstRCPtr<LRegistryKey> LRegistryKey::OpenSubKey(const StringT<wchar_t, char>& name) const
{
    const Frame frame(*this);
    StringArrayT<wchar_t, char> names;
    if (!frame.IsOpen() || GetSubKeyNames(names) != VOSK_S_OK)
    {
        return ConstRCPtr<LRegistryKey>();
    }
    for (std::int32_t i = 0; i < names.GetCount(); ++i)
    {
        // Registry lookup itself ignores letter case; comparing with the enumerated names is what
        // makes case count.
        if (names.GetAt(i) == name)
        {
            return Create(m_root, m_path + StringT<wchar_t, char>(L"\\") + name, m_view64 != 0);
        }
    }
    return ConstRCPtr<LRegistryKey>();
}

} // namespace Vosk
