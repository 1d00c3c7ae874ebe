// The WCHAR formatter and the safe string functions. glibc's wide printf works in 32-bit code points
// and with the C meaning of %s, so the formatter is our own: it writes UTF-16 units with the Windows
// meaning of the wide conversions.
#include <ntstrsafe.h>
#include <wdm.h>

#include <cstdint>
#include <type_traits>

namespace
{

// Writes into a bounded buffer, always leaving room for the terminator, and remembers whether
// anything had to be dropped.
class BoundedWriter
{
public:
    // cch must be at least 1, or capacity_ would wrap to a huge value. One unit is held back for
    // the terminator, so a buffer of 1 has capacity 0 and can hold nothing but an empty string.
    BoundedWriter(WCHAR* dest, size_t cch) : dest_(dest), capacity_(cch - 1) {}

    // Once full, it drops units but lets the caller carry on. length_ never passes capacity_,
    // which keeps the index in Terminate inside the buffer.
    void Put(WCHAR unit)
    {
        if (length_ < capacity_)
        {
            dest_[length_++] = unit;
        }
        else
        {
            truncated_ = true;
        }
    }
    void Repeat(WCHAR unit, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            Put(unit);
        }
    }
    void Terminate() { dest_[length_] = L'\0'; }
    bool Truncated() const { return truncated_; }
    size_t Length() const { return length_; }

private:
    WCHAR* dest_;
    size_t capacity_;
    size_t length_ = 0;
    bool truncated_ = false;
};

// The parsed flags, width and precision of one conversion. Precision -1 means that none was given,
// which differs from 0: an explicit 0 prints nothing for the number zero or for a string.
struct Spec
{
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    size_t width = 0;
    int precision = -1;
};

// What a prefix means depends on the conversion that follows: 'h' selects 16 bits for a number but
// narrow text for a string or character.
enum class Size
{
    Default,
    Short,
    Long,     // 'l': 32 bits as LONG, or wide for strings and characters
    LongLong, // 'll', 'I64'
    Pointer,  // 'I', 'z', 't', 'j'
    Narrow,   // 'h' before s, c
    Wide,     // 'w'
};

// Called once before the text and once after it, and at most one of the two calls writes. With
// width 5 and length 3, the first call puts two spaces, or the second does if the '-' flag is set.
void Pad(BoundedWriter& out, const Spec& spec, size_t length, bool before)
{
    if (spec.width > length && spec.left != before)
    {
        out.Repeat(L' ', spec.width - length);
    }
}

// Measures the text first, since right alignment needs the length before the first unit is
// written. The available limit is tested before a unit is read, so counted strings need no
// terminator. Going through the unsigned type keeps byte 0xE9 as 0x00E9 instead of sign-extending
// it to 0xFFE9.
template <typename Unit>
void PutText(BoundedWriter& out, const Spec& spec, const Unit* text, size_t available)
{
    size_t length = 0;
    while (length < available && text[length] != 0 &&
           (spec.precision < 0 || length < static_cast<size_t>(spec.precision)))
    {
        ++length;
    }
    Pad(out, spec, length, true);
    for (size_t i = 0; i < length; ++i)
    {
        // Narrow text is taken as Latin-1: each byte is one unit.
        out.Put(static_cast<WCHAR>(static_cast<std::make_unsigned_t<Unit>>(text[i])));
    }
    Pad(out, spec, length, false);
}

// Lays a number out as spaces, sign or base prefix, zeros, digits, spaces. The sign comes
// separately from the magnitude so that one routine serves signed and unsigned values. spec is
// this function's own copy.
void PutNumber(BoundedWriter& out, Spec spec, uint64_t magnitude, bool negative, unsigned base, bool upper)
{
    // Large enough for 64 bits in the smallest base used: octal needs 22 digits.
    WCHAR digits[32];
    size_t count = 0;
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Collects digits from the lowest up, so they are written out in reverse below. Zero yields no
    // digits at all.
    while (magnitude != 0)
    {
        digits[count++] = static_cast<WCHAR>(symbols[magnitude % base]);
        magnitude /= base;
    }
    // Without a precision at least one digit is required, which is how zero prints as "0". With
    // precision 5, the value 42 gets three zeros: "00042".
    size_t minDigits = spec.precision < 0 ? 1 : static_cast<size_t>(spec.precision);
    size_t zeros = minDigits > count ? minDigits - count : 0;
    WCHAR prefix[2];
    size_t prefixLength = 0;
    if (negative)
    {
        prefix[prefixLength++] = L'-';
    }
    else if (spec.plus)
    {
        prefix[prefixLength++] = L'+';
    }
    else if (spec.space)
    {
        prefix[prefixLength++] = L' ';
    }
    // Zero gets no 0x prefix, as in C.
    if (spec.alternate && count != 0 && base == 16)
    {
        prefix[prefixLength++] = L'0';
        prefix[prefixLength++] = upper ? L'X' : L'x';
    }
    else if (spec.alternate && base == 8 && zeros == 0)
    {
        // The octal marker is a leading zero, added just when none is there yet: 8 with %#o gives
        // "010".
        zeros = 1;
    }
    size_t length = prefixLength + zeros + count;
    // The '0' flag turns the padding into zeros between sign and digits: -42 with %06d has length
    // 3, gains three zeros and becomes "-00042". A '-' flag or an explicit precision switches this
    // off.
    if (spec.zero && !spec.left && spec.precision < 0 && spec.width > length)
    {
        zeros += spec.width - length;
        length = spec.width;
    }
    Pad(out, spec, length, true);
    for (size_t i = 0; i < prefixLength; ++i)
    {
        out.Put(prefix[i]);
    }
    out.Repeat(L'0', zeros);
    while (count > 0)
    {
        out.Put(digits[--count]);
    }
    Pad(out, spec, length, false);
}

// Reads a width or precision and moves p past it. No digits count as 0, so "%.s" has precision 0.
// For '*' it just reports the fact, and the caller fetches the value from its own argument list.
size_t ReadCount(const WCHAR*& p, bool& fromArgument)
{
    fromArgument = false;
    if (*p == L'*')
    {
        ++p;
        fromArgument = true;
        return 0;
    }
    size_t value = 0;
    while (*p >= L'0' && *p <= L'9')
    {
        value = value * 10 + static_cast<size_t>(*p++ - L'0');
    }
    return value;
}

// Formats into a buffer of cch units (cch >= 1). False for an unknown conversion.
bool Format(BoundedWriter& out, const WCHAR* p, va_list args)
{
    while (*p != L'\0')
    {
        if (*p != L'%')
        {
            out.Put(*p++);
            continue;
        }
        ++p;
        Spec spec;
        // Flags may come in any order and be repeated. A leading '0' is taken here as a flag, so
        // "%08x" leaves 8 as the width.
        for (;; ++p)
        {
            if (*p == L'-')
                spec.left = true;
            else if (*p == L'+')
                spec.plus = true;
            else if (*p == L' ')
                spec.space = true;
            else if (*p == L'#')
                spec.alternate = true;
            else if (*p == L'0')
                spec.zero = true;
            else
                break;
        }
        bool fromArgument = false;
        spec.width = ReadCount(p, fromArgument);
        if (fromArgument)
        {
            int width = va_arg(args, int);
            // A negative '*' width means left alignment with the absolute value. Negating in 64
            // bits keeps INT_MIN from overflowing.
            spec.left = spec.left || width < 0;
            spec.width = static_cast<size_t>(width < 0 ? -static_cast<int64_t>(width) : width);
        }
        if (*p == L'.')
        {
            ++p;
            spec.precision = static_cast<int>(ReadCount(p, fromArgument));
            if (fromArgument)
            {
                int precision = va_arg(args, int);
                // A negative '*' precision counts as not given.
                spec.precision = precision < 0 ? -1 : precision;
            }
        }
        Size size = Size::Default;
        // Longer prefixes are tested before the shorter ones they begin with. If 'I' came first,
        // "%I64d" would take '6' as its conversion and be refused.
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4')
        {
            size = Size::LongLong;
            p += 3;
        }
        else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2')
        {
            size = Size::Long;
            p += 3;
        }
        else if (p[0] == L'l' && p[1] == L'l')
        {
            size = Size::LongLong;
            p += 2;
        }
        else if (*p == L'I' || *p == L'z' || *p == L't' || *p == L'j')
        {
            size = Size::Pointer;
            ++p;
        }
        else if (*p == L'l')
        {
            size = Size::Long;
            ++p;
        }
        else if (*p == L'h')
        {
            size = Size::Short;
            ++p;
        }
        else if (*p == L'w')
        {
            size = Size::Wide;
            ++p;
        }

        // A format that ends inside a conversion delivers the terminator here. It falls to the
        // default case, which returns before p, now past the end, is read again.
        WCHAR conversion = *p++;
        switch (conversion)
        {
        case L'%':
            out.Put(L'%');
            break;
        case L'd':
        case L'i':
        {
            int64_t value;
            // The type passed to va_arg must match what the caller passed, or the later arguments
            // would be misread. Short values arrive promoted to int and are cut back to 16 bits:
            // 65535 with %hd prints -1.
            if (size == Size::LongLong || size == Size::Pointer)
                value = va_arg(args, int64_t);
            else if (size == Size::Short)
                value = static_cast<int16_t>(va_arg(args, int));
            else
                value = static_cast<int32_t>(va_arg(args, int));
            // Negating as unsigned also works for the lowest int64_t, whose magnitude of 2^63 does
            // not fit the signed type.
            uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            PutNumber(out, spec, magnitude, value < 0, 10, false);
            break;
        }
        case L'u':
        case L'x':
        case L'X':
        case L'o':
        {
            uint64_t value;
            if (size == Size::LongLong || size == Size::Pointer)
                value = va_arg(args, uint64_t);
            else if (size == Size::Short)
                value = static_cast<uint16_t>(va_arg(args, unsigned));
            else
                value = va_arg(args, uint32_t);
            unsigned base = conversion == L'u' ? 10 : conversion == L'o' ? 8 : 16;
            // The '+' and ' ' flags apply to signed conversions alone.
            spec.plus = spec.space = false;
            PutNumber(out, spec, value, false, base, conversion == L'X');
            break;
        }
        case L'p':
        {
            auto value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            // Starts from a fresh Spec, so just width and alignment carry over. With 8-byte
            // pointers 0x1234 prints as 0000000000001234: upper case, full width, no 0x.
            Spec pointer;
            pointer.precision = static_cast<int>(2 * sizeof(void*));
            pointer.width = spec.width;
            pointer.left = spec.left;
            PutNumber(out, pointer, value, false, 16, true);
            break;
        }
        case L'c':
        case L'C':
        {
            int value = va_arg(args, int);
            // In this wide formatter %c is wide and %C narrow, the reverse of the narrow printf
            // family. 'h' forces narrow, while 'l' or 'w' makes %C wide.
            bool narrow =
                size == Size::Short || (conversion == L'C' && size != Size::Long && size != Size::Wide);
            WCHAR unit =
                narrow ? static_cast<WCHAR>(static_cast<unsigned char>(value)) : static_cast<WCHAR>(value);
            // A limit of 1 lets a single unit pass as text without a terminator. A zero character
            // prints nothing but its padding.
            PutText(out, spec, &unit, 1);
            break;
        }
        case L's':
        case L'S':
        {
            // The same rule as for characters: %s takes WCHAR text and %S bytes, unless a prefix
            // says otherwise.
            bool narrow =
                size == Size::Short || (conversion == L'S' && size != Size::Long && size != Size::Wide);
            const void* text = va_arg(args, const void*);
            // The substitute text obeys width and precision too: a null pointer with %.3s prints
            // "(nu".
            if (text == nullptr)
                PutText(out, spec, "(null)", 6);
            else if (narrow)
                PutText(out, spec, static_cast<const char*>(text), SIZE_MAX);
            else
                PutText(out, spec, static_cast<const WCHAR*>(text), SIZE_MAX);
            break;
        }
        case L'Z':
        {
            const auto* string = va_arg(args, PCUNICODE_STRING);
            // Just %wZ is accepted; Z with another prefix or none fails the whole call.
            if (size != Size::Wide)
                return false;
            // Length counts bytes, so it is divided to get units: 10 bytes are 5 units. The buffer
            // need not be terminated, but a zero unit inside it ends the output early.
            if (string == nullptr || string->Buffer == nullptr)
                PutText(out, spec, "(null)", 6);
            else
                PutText(out, spec, string->Buffer, string->Length / sizeof(WCHAR));
            break;
        }
        default:
            return false; // %n, floating point and unknown conversions are refused
        }
    }
    return true;
}

constexpr size_t kMaxCch = NTSTRSAFE_MAX_CCH;

bool ValidCch(NTSTRSAFE_PWSTR dest, size_t cch)
{
    return dest != nullptr && cch != 0 && cch <= kMaxCch;
}

// Expects cch to be at least 1. A null source counts as an empty string. The loop ends at the
// first dropped unit, so the rest of a long source is not read.
NTSTATUS Copy(NTSTRSAFE_PWSTR dest, size_t cch, NTSTRSAFE_PCWSTR src)
{
    BoundedWriter out(dest, cch);
    for (; src != nullptr && *src != L'\0' && !out.Truncated(); ++src)
    {
        out.Put(*src);
    }
    out.Terminate();
    return out.Truncated() ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

} // namespace

// The other three printf entry points end up here. Text that does not fit is cut, terminated and
// reported as STATUS_BUFFER_OVERFLOW: "hello" into 4 units leaves "hel".
extern "C" NTSTATUS NTAPI RtlStringCchVPrintfW(NTSTRSAFE_PWSTR pszDest, size_t cchDest,
                                               NTSTRSAFE_PCWSTR pszFormat, va_list argList)
{
    if (!ValidCch(pszDest, cchDest))
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (pszFormat == nullptr)
    {
        *pszDest = L'\0';
        return STATUS_INVALID_PARAMETER;
    }
    BoundedWriter out(pszDest, cchDest);
    va_list args;
    // Formatting consumes the copy, so the caller's argList is not advanced.
    va_copy(args, argList);
    bool known = Format(out, pszFormat, args);
    va_end(args);
    // Format may have written part of the text by now, without a terminator; emptying the
    // destination hides that fragment.
    if (!known)
    {
        *pszDest = L'\0';
        return STATUS_INVALID_PARAMETER;
    }
    out.Terminate();
    return out.Truncated() ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI RtlStringCbVPrintfW(NTSTRSAFE_PWSTR pszDest, size_t cbDest,
                                              NTSTRSAFE_PCWSTR pszFormat, va_list argList)
{
    // Division drops an incomplete unit: 7 bytes count as 3 units. A size of 1 byte becomes 0 and
    // is rejected as invalid.
    return RtlStringCchVPrintfW(pszDest, cbDest / sizeof(WCHAR), pszFormat, argList);
}

extern "C" NTSTATUS NTAPI RtlStringCchPrintfW(NTSTRSAFE_PWSTR pszDest, size_t cchDest,
                                              NTSTRSAFE_PCWSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    NTSTATUS status = RtlStringCchVPrintfW(pszDest, cchDest, pszFormat, args);
    va_end(args);
    return status;
}

extern "C" NTSTATUS NTAPI RtlStringCbPrintfW(NTSTRSAFE_PWSTR pszDest, size_t cbDest,
                                             NTSTRSAFE_PCWSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // Calls the va_list form directly, since another variadic function could not take over these
    // arguments.
    NTSTATUS status = RtlStringCchVPrintfW(pszDest, cbDest / sizeof(WCHAR), pszFormat, args);
    va_end(args);
    return status;
}

extern "C" NTSTATUS NTAPI RtlStringCchCopyW(NTSTRSAFE_PWSTR pszDest, size_t cchDest, NTSTRSAFE_PCWSTR pszSrc)
{
    if (!ValidCch(pszDest, cchDest))
    {
        return STATUS_INVALID_PARAMETER;
    }
    return Copy(pszDest, cchDest, pszSrc);
}

extern "C" NTSTATUS NTAPI RtlStringCbCopyW(NTSTRSAFE_PWSTR pszDest, size_t cbDest, NTSTRSAFE_PCWSTR pszSrc)
{
    return RtlStringCchCopyW(pszDest, cbDest / sizeof(WCHAR), pszSrc);
}

// Appends at the terminator found within cchDest units. If there is none, the destination is left
// unchanged and the call fails.
extern "C" NTSTATUS NTAPI RtlStringCchCatW(NTSTRSAFE_PWSTR pszDest, size_t cchDest, NTSTRSAFE_PCWSTR pszSrc)
{
    size_t length = 0;
    if (!ValidCch(pszDest, cchDest) || !NT_SUCCESS(RtlStringCchLengthW(pszDest, cchDest, &length)))
    {
        return STATUS_INVALID_PARAMETER;
    }
    // length is below cchDest here, so at least one unit remains for Copy. With "ab" in a buffer
    // of 5, Copy starts on the old terminator with 3 units left: two more characters and a new
    // terminator. A longer source is cut, and the part that fits stays.
    return Copy(pszDest + length, cchDest - length, pszSrc);
}

extern "C" NTSTATUS NTAPI RtlStringCbCatW(NTSTRSAFE_PWSTR pszDest, size_t cbDest, NTSTRSAFE_PCWSTR pszSrc)
{
    return RtlStringCchCatW(pszDest, cbDest / sizeof(WCHAR), pszSrc);
}

extern "C" NTSTATUS NTAPI RtlStringCchLengthW(NTSTRSAFE_PCWSTR psz, size_t cchMax, size_t* pcchLength)
{
    if (psz != nullptr && cchMax != 0 && cchMax <= kMaxCch)
    {
        // The terminator itself must lie within cchMax units: "abc" passes with 4 and fails with
        // 3. Nothing beyond that limit is read.
        for (size_t length = 0; length < cchMax; ++length)
        {
            if (psz[length] == L'\0')
            {
                if (pcchLength)
                {
                    *pcchLength = length;
                }
                return STATUS_SUCCESS;
            }
        }
    }
    // A failure reports length 0, so the output is set on every path when a pointer was given.
    if (pcchLength)
    {
        *pcchLength = 0;
    }
    return STATUS_INVALID_PARAMETER;
}

extern "C" NTSTATUS NTAPI RtlStringCbLengthW(NTSTRSAFE_PCWSTR psz, size_t cbMax, size_t* pcbLength)
{
    size_t length = 0;
    // Uses a local for the result, so pcbLength may be null. The count leaves out the terminator:
    // "abc" gives 6 bytes, and a failure gives 0.
    NTSTATUS status = RtlStringCchLengthW(psz, cbMax / sizeof(WCHAR), &length);
    if (pcbLength)
    {
        *pcbLength = length * sizeof(WCHAR);
    }
    return status;
}
