// libFuzzer target: UTF-8 and UTF-16 of any content convert within their buffers, whatever the target's
// size, and what converts cleanly converts back to the same units.
#include "foundation/Utf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

constexpr char kGuard = 0x5A;

// Converts UTF-8 into a target of `capacity` cells; traps on any write outside it.
Vosk::ConversionResult ToUtf16(const std::vector<char>& source, std::size_t capacity,
                               std::vector<wchar_t>& out, Vosk::ConversionFlags flags)
{
    std::vector<wchar_t> target(capacity + 1, static_cast<wchar_t>(0xFFFF5A5A));
    const char* from = source.data();
    wchar_t* to = target.data();
    const Vosk::ConversionResult result =
        Vosk::ConvertUTF8toUTF16(&from, source.data() + source.size(), &to, target.data() + capacity, flags);
    if (to < target.data() || to > target.data() + capacity || from < source.data() ||
        from > source.data() + source.size() || target[capacity] != static_cast<wchar_t>(0xFFFF5A5A))
        __builtin_trap();
    out.assign(target.data(), to);
    return result;
}

Vosk::ConversionResult ToUtf8(const std::vector<wchar_t>& source, std::size_t capacity,
                              std::vector<char>& out, Vosk::ConversionFlags flags)
{
    std::vector<char> target(capacity + 1, kGuard);
    const wchar_t* from = source.data();
    char* to = target.data();
    const Vosk::ConversionResult result =
        Vosk::ConvertUTF16toUTF8(&from, source.data() + source.size(), &to, target.data() + capacity, flags);
    if (to < target.data() || to > target.data() + capacity || from < source.data() ||
        from > source.data() + source.size() || target[capacity] != kGuard)
        __builtin_trap();
    out.assign(target.data(), to);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const auto flags = static_cast<Vosk::ConversionFlags>(data[0] & 1);
    const bool wideCell = (data[0] & 0x80) != 0;
    const std::size_t capacity = data[1];
    data += 2;
    size -= 2;

    // The bytes as UTF-8.
    const std::vector<char> utf8(data, data + size);
    std::vector<wchar_t> wide;
    if (ToUtf16(utf8, capacity, wide, flags) == Vosk::conversionOK)
    {
        std::vector<char> back;
        if (ToUtf8(wide, utf8.size(), back, Vosk::strictConversion) != Vosk::conversionOK || back != utf8)
            __builtin_trap(); // well-formed UTF-8 does not come back unchanged
    }

    // The bytes as UTF-16 units (and, from the flags byte, cells beyond 16 bits).
    std::vector<wchar_t> units(size / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] =
            static_cast<wchar_t>(data[2 * i] | data[2 * i + 1] << 8 | (wideCell && i == 0 ? 0x10000 : 0));
    std::vector<char> narrow;
    if (ToUtf8(units, capacity * 3, narrow, Vosk::strictConversion) == Vosk::conversionOK)
    {
        std::vector<wchar_t> back;
        if (ToUtf16(narrow, units.size(), back, Vosk::strictConversion) != Vosk::conversionOK ||
            back != units)
            __builtin_trap(); // well-formed UTF-16 does not come back unchanged
    }
    ToUtf8(units, capacity, narrow, Vosk::lenientConversion);
    return 0;
}
