/*
 * Lists the topology interfaces present on the machine, keeps those whose path ends in the control
 * filter's reference string, and records a device's path in the registry. The identity cut from
 * the path links the two halves: PresentControlFilters returns it in upper case, and WriteLastPath
 * hashes it into the name of the instance key. The model key comes from constants alone, so
 * devices share it and differ only in the instance part.
 */
#include "ControlFilterDevices.h"

#include <windows.h>

#include <setupapi.h>

#include <cctype>
#include <cstdio>

namespace tessel::devicecontrol
{

namespace
{

// KSCATEGORY_TOPOLOGY {DDA54A40-1E4C-11D1-A050-405705C10000}
constexpr GUID kTopologyCategory = {
    0xDDA54A40, 0x1E4C, 0x11D1, {0xA0, 0x50, 0x40, 0x57, 0x05, 0xC1, 0x00, 0x00}};
// Must stay in upper case, because IdentityOf compares it with an upper-cased path.
constexpr char kReference[] = "{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
constexpr char kSettingsKey[] = "Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
constexpr std::uint16_t kVendorId = 0x3E6D;
constexpr std::uint16_t kProductId = 0x5C1B;

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "\\?\<instance>#{category}\{reference}" -> "<instance>", or "" when the path is not a control filter's.
std::string IdentityOf(const std::string& path)
{
    // Upper case makes the comparison independent of how the system spells the path, and gives the
    // same identity, and so the same registry key, for either spelling.
    const std::string upper = Upper(path);
    const std::size_t reference = upper.rfind(std::string("\\") + kReference);
    // The reference must be the very end of the path: the backslash's position plus 1 plus the 38
    // characters of the reference has to equal the length.
    if (reference == std::string::npos || reference + 1 + sizeof kReference - 1 != upper.size())
        return {};
    const std::size_t category = upper.rfind("#{", reference);
    if (category == std::string::npos || upper.compare(0, 4, "\\\\?\\") != 0)
        return {};
    return upper.substr(4, category - 4);
}

std::string Hex(const std::array<std::uint8_t, 16>& bytes)
{
    std::string text;
    char digits[3];
    for (std::uint8_t byte : bytes)
    {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

// The 64-bit FNV-1a hash, with the start value left to the caller so that one text can give two
// different digests. The product wraps modulo 2^64, as the algorithm intends.
std::uint64_t Fnv1a(const std::string& text, std::uint64_t seed)
{
    std::uint64_t hash = seed;
    for (unsigned char c : text)
    {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

} // namespace

std::vector<ControlFilterDevice> PresentControlFilters()
{
    std::vector<ControlFilterDevice> devices;
    HDEVINFO set =
        SetupDiGetClassDevsA(&kTopologyCategory, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return devices;
    SP_DEVICE_INTERFACE_DATA data{};
    // SetupAPI checks this size to tell the structure's version, so it must be set before the
    // first enumeration.
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &kTopologyCategory, i, &data); ++i)
    {
        DWORD size = 0;
        // This first call has no buffer and is expected to fail; it is made only for the size it
        // stores.
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
        // Also catches a query that left the size at zero; a smaller buffer could not hold the
        // structure written below.
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            continue;
        std::vector<char> buffer(size);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
        // The size of the fixed structure, not of the buffer with the path behind it; SetupAPI
        // refuses other values.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr))
            continue;
        ControlFilterDevice device{IdentityOf(detail->DevicePath), detail->DevicePath};
        if (!device.identity.empty())
            devices.push_back(std::move(device));
    }
    SetupDiDestroyDeviceInfoList(set);
    return devices;
}

std::array<std::uint8_t, 16> ModelKeyBytes()
{
    std::array<std::uint8_t, 16> bytes{};
    // Both numbers go in low byte first, so the key's name starts with 6D3E1B5C.
    bytes[0] = static_cast<std::uint8_t>(kVendorId);
    bytes[1] = static_cast<std::uint8_t>(kVendorId >> 8);
    bytes[2] = static_cast<std::uint8_t>(kProductId);
    bytes[3] = static_cast<std::uint8_t>(kProductId >> 8);
    const char model[] = "CorvidTessel";
    // The bound leaves out the terminator. The 12 letters fill bytes 4 to 15 exactly, so a longer
    // text would write past the array.
    for (std::size_t i = 0; i + 1 < sizeof model; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(model[i]);
    return bytes;
}

std::array<std::uint8_t, 16> InstanceKeyBytes(const std::string& identity)
{
    const std::uint64_t low = Fnv1a(identity, 0xCBF29CE484222325ull);
    // The second start value is the first with its 32-bit halves exchanged, which makes the upper
    // eight bytes differ from the lower.
    const std::uint64_t high = Fnv1a(identity, 0x84222325CBF29CE4ull);
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 8; ++i)
    {
        bytes[i] = static_cast<std::uint8_t>(low >> (8 * i));
        bytes[8 + i] = static_cast<std::uint8_t>(high >> (8 * i));
    }
    return bytes;
}

bool WriteLastPath(const std::string& identity, const std::string& path)
{
    const std::string keyPath = std::string(kSettingsKey) + "\\" + Hex(ModelKeyBytes()) + "\\Instances\\" +
                                Hex(InstanceKeyBytes(identity));
    HKEY key = nullptr;
    // Creates the missing keys on the way or opens the existing one. The 32-bit view is named
    // explicitly so that a 64-bit build writes to the same place.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The length of a REG_SZ value includes its terminator, hence the added 1.
    const LSTATUS status =
        RegSetValueExA(key, "LastPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

} // namespace tessel::devicecontrol
