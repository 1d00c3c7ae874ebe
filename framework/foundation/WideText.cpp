/*
 * Formats, parses and compares UTF-16 text held in wchar_t cells, with Windows rules. FormatWide
 * walks the format string, lets ParseSpec turn each conversion into a Spec and hands that to a Put
 * function, which takes its argument from the shared argument list and writes to a WideSink.
 * Numbers go through the C library's narrow snprintf and are widened afterwards, while strings and
 * characters are padded and cut here. The argument list is passed by reference throughout, since
 * each step must continue where the last one stopped. The parsing and comparing functions stand
 * apart from the formatter and keep no state.
 */
#include "foundation/WideText.h"

#include "foundation/Utf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>
#include <string>

namespace Vosk
{

std::size_t WideLength(const wchar_t* text, std::size_t maximum)
{
    std::size_t length = 0;
    // The bound is tested before the unit is read, so a text without a NUL is not read past
    // maximum.
    while (length < maximum && text[length] != 0)
    {
        ++length;
    }
    return length;
}

namespace
{

// Collects output into the caller's buffer, cutting what does not fit.
class WideSink
{
public:
    // The capacity counts the cell for the closing NUL. The buffer belongs to the caller and is
    // not touched when the capacity is 0.
    WideSink(wchar_t* buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}

    void Put(wchar_t unit)
    {
        // Keeps one cell free for the NUL: a capacity of 4 takes three units. Once a unit is
        // refused, all later ones are too, so the buffer holds an unbroken beginning of the
        // output.
        if (m_length + 1 < m_capacity)
        {
            m_buffer[m_length++] = unit;
        }
        else
        {
            m_cut = true;
        }
    }
    void Put(const wchar_t* text, std::size_t length)
    {
        for (std::size_t i = 0; i < length; ++i)
        {
            Put(text[i]);
        }
    }
    void PutAscii(const char* text, std::size_t length)
    {
        for (std::size_t i = 0; i < length; ++i)
        {
            // Going through unsigned char keeps a byte of 0x80 or above from being sign-extended
            // into a wrong unit.
            Put(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
        }
    }
    void Pad(std::size_t count, wchar_t unit)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            Put(unit);
        }
    }
    // Must be called once the output is complete, as nothing before it writes the NUL. After a cut
    // the buffer still holds the terminated beginning, although the result is -1.
    int Finish()
    {
        if (m_capacity != 0)
        {
            m_buffer[m_length] = 0;
        }
        return m_cut ? -1 : static_cast<int>(m_length);
    }

private:
    wchar_t* m_buffer;
    std::size_t m_capacity;
    std::size_t m_length = 0;
    bool m_cut = false;
};

// The argument size that the length modifier asks for. It decides which type va_arg reads, so a
// wrong value here would also misplace the arguments that follow.
enum class Width
{
    Default, // int, or double
    Char,
    Short,
    Int32,
    Int64,
    Pointer,
    LongDouble,
};

// One parsed conversion without its conversion character. A width or precision of -1 means that
// none was given; a precision of 0 is a real value and cuts a string to nothing.
struct Spec
{
    std::string flags;
    int width = -1;
    int precision = -1;
    Width size = Width::Default;
    bool narrow = false; // h: narrow string or character
    bool wide = false;   // l or w: wide string or character
};

// Rebuilds a specification for the C library's snprintf. The caller supplies the length modifier
// to match the type it really passes, because the Windows modifiers differ from the standard ones.
// Flags "0", width 8, length "ll" and conversion x give %08llx.
std::string NarrowSpec(const Spec& spec, const char* length, char conversion)
{
    std::string text = "%" + spec.flags;
    if (spec.width >= 0)
    {
        text += std::to_string(spec.width);
    }
    if (spec.precision >= 0)
    {
        text += '.';
        text += std::to_string(spec.precision);
    }
    text += length;
    text += conversion;
    return text;
}

// Formats one number. The value is taken by copy, so it can be formatted a second time when the
// first buffer proves too small.
void PutFormatted(WideSink& sink, const std::string& spec, auto value)
{
    char text[512];
    int written = std::snprintf(text, sizeof(text), spec.c_str(), value);
    // A failed conversion adds nothing to the output.
    if (written < 0)
    {
        return;
    }
    // snprintf returns the full length even when it cuts. A result of 512 or more therefore gives
    // the exact size for the second pass: %.600f of 1.0 needs 602 characters and one more for the
    // NUL.
    if (static_cast<std::size_t>(written) < sizeof(text))
    {
        sink.PutAscii(text, static_cast<std::size_t>(written));
        return;
    }
    std::string large(static_cast<std::size_t>(written) + 1, '\0');
    std::snprintf(large.data(), large.size(), spec.c_str(), value);
    sink.PutAscii(large.data(), static_cast<std::size_t>(written));
}

// Applies the precision first and the width afterwards, so padding is counted from the shortened
// text: width 5 and precision 2 on "abc" give three spaces and "ab". Flags other than '-' have no
// effect here.
void PutText(WideSink& sink, const Spec& spec, const wchar_t* text, std::size_t length)
{
    if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < length)
    {
        length = static_cast<std::size_t>(spec.precision);
    }
    const bool left = spec.flags.find('-') != std::string::npos;
    const std::size_t pad = spec.width > 0 && static_cast<std::size_t>(spec.width) > length
                                ? static_cast<std::size_t>(spec.width) - length
                                : 0;
    if (!left)
    {
        sink.Pad(pad, L' ');
    }
    sink.Put(text, length);
    if (left)
    {
        sink.Pad(pad, L' ');
    }
}

std::wstring WidenUtf8(const char* text)
{
    const std::size_t length = std::strlen(text);
    // The byte count is enough room, since a UTF-8 sequence does not need more UTF-16 units than
    // it has bytes: three bytes become one unit, four become a surrogate pair. The string is
    // shortened to the units really written afterwards.
    std::wstring wide(length, L'\0');
    const char* source = text;
    wchar_t* target = wide.data();
    ConvertUTF8toUTF16(&source, text + length, &target, wide.data() + wide.size(), lenientConversion);
    wide.resize(static_cast<std::size_t>(target - wide.data()));
    return wide;
}

// The length modifier, with the Windows widths (I, I32, I64) beside the standard ones.
void ReadLengthModifier(const wchar_t*& at, Spec& spec)
{
    if (at[0] == L'I' && at[1] == L'6' && at[2] == L'4')
    {
        spec.size = Width::Int64;
        at += 3;
    }
    else if (at[0] == L'I' && at[1] == L'3' && at[2] == L'2')
    {
        spec.size = Width::Int32;
        at += 3;
    }
    else if (at[0] == L'I' || at[0] == L'z' || at[0] == L't')
    {
        spec.size = Width::Pointer;
        ++at;
    }
    else if (at[0] == L'j' || (at[0] == L'l' && at[1] == L'l'))
    {
        spec.size = Width::Int64;
        at += at[0] == L'j' ? 1 : 2;
    }
    else if (at[0] == L'l' || at[0] == L'w')
    {
        // Sets both fields because the conversion is not known yet: integers look at the size,
        // strings and characters at the wide flag. The h branch does the same with the narrow
        // flag.
        spec.size = Width::Int32;
        spec.wide = true;
        ++at;
    }
    else if (at[0] == L'h')
    {
        spec.size = at[1] == L'h' ? Width::Char : Width::Short;
        spec.narrow = true;
        at += at[1] == L'h' ? 2 : 1;
    }
    else if (at[0] == L'L')
    {
        spec.size = Width::LongDouble;
        ++at;
    }
}

// Reads the flags, width, precision and length modifier that follow a '%'; a '*' takes its value from the
// arguments. Leaves `at` on the conversion character.
Spec ParseSpec(const wchar_t*& at, va_list& args)
{
    // The parts must be read in this order, which is also the order in which '*' arguments stand
    // in the list: width, then precision, then the value itself.
    Spec spec;
    while (*at == L'-' || *at == L'+' || *at == L' ' || *at == L'#' || *at == L'0')
    {
        spec.flags += static_cast<char>(*at++);
    }
    if (*at == L'*')
    {
        spec.width = va_arg(args, int);
        // A negative width argument means left alignment: -8 becomes the flag '-' and width 8.
        if (spec.width < 0)
        {
            spec.flags += '-';
            spec.width = -spec.width;
        }
        ++at;
    }
    else
    {
        // Starts from 0 only if a digit follows, so that a missing width remains -1.
        for (spec.width = *at >= L'0' && *at <= L'9' ? 0 : -1; *at >= L'0' && *at <= L'9'; ++at)
        {
            spec.width = spec.width * 10 + (*at - L'0');
        }
    }
    if (*at == L'.')
    {
        ++at;
        // A lone '.' means precision 0. A negative value from '*' counts as no precision, because
        // the users of the field test for 0 or more.
        spec.precision = 0;
        if (*at == L'*')
        {
            spec.precision = va_arg(args, int);
            ++at;
        }
        for (; *at >= L'0' && *at <= L'9'; ++at)
        {
            spec.precision = spec.precision * 10 + (*at - L'0');
        }
    }
    ReadLengthModifier(at, spec);
    return spec;
}

// d, i, u, o, x, X: the argument read at its width, cut to it and extended by the conversion's signedness.
void PutInteger(WideSink& sink, const Spec& spec, wchar_t conversion, va_list& args)
{
    const bool isSigned = conversion == L'd' || conversion == L'i';
    const char narrowConversion = static_cast<char>(conversion);
    std::int64_t value = 0;
    switch (spec.size)
    {
    case Width::Int64:
        value = va_arg(args, long long);
        break;
    case Width::Pointer:
        value = static_cast<std::int64_t>(va_arg(args, std::intptr_t));
        break;
    default:
        // Char and Short arguments are read as int too, because variadic arguments narrower than
        // int are promoted.
        value = va_arg(args, int);
        break;
    }
    // Cut to the argument's width, then extend by the conversion's signedness.
    if (spec.size == Width::Char)
    {
        // For the argument 200, %hhd gives -56 and %hhu gives 200.
        value = isSigned ? std::int64_t{static_cast<std::int8_t>(value)}
                         : std::int64_t{static_cast<std::uint8_t>(value)};
    }
    else if (spec.size == Width::Short)
    {
        value = isSigned ? std::int64_t{static_cast<std::int16_t>(value)}
                         : std::int64_t{static_cast<std::uint16_t>(value)};
    }
    else if (spec.size != Width::Int64 && spec.size != Width::Pointer)
    {
        // Without this cut, %x of -1 would print sixteen digits f instead of eight, as the value
        // is formatted at 64 bits below.
        value = isSigned ? std::int64_t{static_cast<std::int32_t>(value)}
                         : std::int64_t{static_cast<std::uint32_t>(value)};
    }
    // The value is 64 bits wide by now whatever its size was, so the modifier is "ll" in each
    // case.
    PutFormatted(sink, NarrowSpec(spec, "ll", narrowConversion),
                 isSigned ? static_cast<long long>(value)
                          : static_cast<long long>(static_cast<unsigned long long>(value)));
}

// f, F, e, E, g, G, a, A.
void PutFloating(WideSink& sink, const Spec& spec, wchar_t conversion, va_list& args)
{
    // A long double has to be read as its own type, as it may be passed differently from a double.
    // The other sizes all mean double, so %lf and %f are the same.
    if (spec.size == Width::LongDouble)
    {
        PutFormatted(sink, NarrowSpec(spec, "L", static_cast<char>(conversion)), va_arg(args, long double));
    }
    else
    {
        PutFormatted(sink, NarrowSpec(spec, "", static_cast<char>(conversion)), va_arg(args, double));
    }
}

// p: the address in upper-case hexadecimal digits, as wide as a pointer.
void PutPointer(WideSink& sink, va_list& args)
{
    Spec pointer;
    pointer.flags = "0";
    // Two digits for each byte, zero-filled: with 8-byte pointers the address 0x1234 prints as
    // 0000000000001234. Flags and width from the format are not used.
    pointer.width = 2 * static_cast<int>(sizeof(void*));
    PutFormatted(sink, NarrowSpec(pointer, "ll", 'X'),
                 static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(va_arg(args, void*))));
}

// c, C: one unit, narrow under h (and C without l or w).
void PutCharacter(WideSink& sink, const Spec& spec, wchar_t conversion, va_list& args)
{
    const wchar_t unit = static_cast<wchar_t>(va_arg(args, int));
    // An explicit h wins over the conversion's letter, while C without a modifier is narrow.
    const bool narrow = spec.narrow || (conversion == L'C' && !spec.wide);
    const wchar_t character = narrow ? static_cast<wchar_t>(static_cast<unsigned char>(unit)) : unit;
    PutText(sink, spec, &character, 1);
}

// s, S: a wide string, or a narrow UTF-8 one under h (and S without l or w); "(null)" for a null pointer.
void PutString(WideSink& sink, const Spec& spec, wchar_t conversion, va_list& args)
{
    const bool narrow = spec.narrow || (conversion == L'S' && !spec.wide);
    if (narrow)
    {
        const char* text = va_arg(args, const char*);
        // Widening comes before the cut in PutText, so width and precision count UTF-16 units and
        // not UTF-8 bytes.
        const std::wstring wide = WidenUtf8(text != nullptr ? text : "(null)");
        PutText(sink, spec, wide.data(), wide.size());
    }
    else
    {
        const wchar_t* text = va_arg(args, const wchar_t*);
        if (text == nullptr)
        {
            text = L"(null)";
        }
        // The search for the NUL stops at the precision, so %.3s reads at most three units and
        // also works on text that has no terminator.
        const std::size_t limit = spec.precision >= 0 ? static_cast<std::size_t>(spec.precision) : SIZE_MAX;
        PutText(sink, spec, text, WideLength(text, limit));
    }
}

} // namespace

int FormatWide(wchar_t* buffer, std::size_t capacity, const wchar_t* format, va_list arguments)
{
    WideSink sink(buffer, capacity);
    va_list args;
    // The helpers take va_list by reference. Where va_list is an array type, a parameter of that
    // type is really a pointer and could not bind to it, so a local copy is used; it needs the
    // va_end below.
    va_copy(args, arguments);
    const wchar_t* at = format;
    while (*at != 0)
    {
        if (*at != L'%')
        {
            sink.Put(*at++);
            continue;
        }
        // Remembers the '%' so that an incomplete or unknown specification can be written out
        // unchanged.
        const wchar_t* start = at++;
        if (*at == L'%')
        {
            sink.Put(*at++);
            continue;
        }
        const Spec spec = ParseSpec(at, args);
        const wchar_t conversion = *at;
        // The format ended inside a specification: "50%" keeps its last '%'. Leaving before the
        // increment below keeps the loop from stepping over the NUL.
        if (conversion == 0)
        {
            sink.Put(start, static_cast<std::size_t>(at - start));
            break;
        }
        ++at;
        switch (conversion)
        {
        case L'd':
        case L'i':
        case L'u':
        case L'o':
        case L'x':
        case L'X':
            PutInteger(sink, spec, conversion, args);
            break;
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            PutFloating(sink, spec, conversion, args);
            break;
        case L'p':
            PutPointer(sink, args);
            break;
        case L'c':
        case L'C':
            PutCharacter(sink, spec, conversion, args);
            break;
        case L's':
        case L'S':
            PutString(sink, spec, conversion, args);
            break;
        // No argument is read for an unknown conversion, but those already taken by '*' remain
        // consumed.
        default:
            // Not a conversion of this family: written as it stands.
            sink.Put(start, static_cast<std::size_t>(at - start));
            break;
        }
    }
    va_end(args);
    return sink.Finish();
}

namespace
{

bool IsBlank(wchar_t unit)
{
    // The range covers tab, line feed, vertical tab, form feed and carriage return.
    return unit == L' ' || (unit >= L'\t' && unit <= L'\r');
}

template <class Int> Int ParseInteger(const wchar_t* text)
{
    if (text == nullptr)
    {
        return 0;
    }
    while (IsBlank(*text))
    {
        ++text;
    }
    const bool negative = *text == L'-';
    if (*text == L'-' || *text == L'+')
    {
        ++text;
    }
    // Accumulates the magnitude with saturation, so an overlong number cannot overflow.
    using Limits = std::numeric_limits<Int>;
    // The negative range reaches one further than the positive one: for 32 bits the limits are
    // 2147483648 and 2147483647.
    const unsigned long long limit = negative ? static_cast<unsigned long long>(Limits::max()) + 1
                                              : static_cast<unsigned long long>(Limits::max());
    unsigned long long magnitude = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text)
    {
        magnitude = magnitude * 10 + static_cast<unsigned long long>(*text - L'0');
        if (magnitude > limit)
        {
            magnitude = limit;
        }
    }
    if (negative)
    {
        // The lowest value is returned directly, because its magnitude has no positive counterpart
        // in Int that could be negated.
        return magnitude == limit ? Limits::min() : -static_cast<Int>(magnitude);
    }
    return static_cast<Int>(magnitude);
}

} // namespace

std::int32_t WideToInt32(const wchar_t* text)
{
    return ParseInteger<std::int32_t>(text);
}

std::int64_t WideToInt64(const wchar_t* text)
{
    return ParseInteger<std::int64_t>(text);
}

double WideToDouble(const wchar_t* text)
{
    if (text == nullptr)
    {
        return 0;
    }
    // Only ASCII takes part in a number; the first other unit ends it.
    std::string ascii;
    for (; *text != 0 && *text < 0x80; ++text)
    {
        ascii += static_cast<char>(*text);
    }
    // strtod skips leading white space, ignores what follows the number and gives 0 if there is
    // none. It expects the decimal point of the current C locale.
    return std::strtod(ascii.c_str(), nullptr);
}

wchar_t WideToLower(wchar_t unit)
{
    // Half of a surrogate pair is not a character by itself, so it must not reach the C library's
    // mapping.
    if (unit >= 0xD800 && unit <= 0xDFFF)
    {
        return unit;
    }
    return static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(unit)));
}

wchar_t WideToUpper(wchar_t unit)
{
    if (unit >= 0xD800 && unit <= 0xDFFF)
    {
        return unit;
    }
    return static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(unit)));
}

// Both texts must be non-null and end with NUL.
int WideCompareIgnoringCase(const wchar_t* a, const wchar_t* b)
{
    for (;; ++a, ++b)
    {
        // Units compare as unsigned 16-bit values, as on Windows.
        const auto x = static_cast<std::uint16_t>(WideToLower(*a));
        const auto y = static_cast<std::uint16_t>(WideToLower(*b));
        // Equal units go on unless they are both NUL. If one text ends first, its NUL is the
        // smaller unit: "ab" against "abc" gives 0 - 99 = -99.
        if (x != y || x == 0)
        {
            return static_cast<int>(x) - static_cast<int>(y);
        }
    }
}

} // namespace Vosk
