/*
 * Holds wide (UTF-16) and narrow (UTF-8) text in reference-counted buffers and converts between
 * the two. Copies share a buffer, and changes go to a new or detached one. While a string is not
 * locked, its buffer holds exactly the text and one NUL, so the length follows from the size. Lock
 * on a wide string makes the buffer unshareable and open to direct writing; until Unlock trims it,
 * the length is found by scanning for the NUL. The number functions at the end build their text
 * with Format.
 */
#include "foundation/StringT.h"

#include "foundation/Exception.h"
#include "foundation/Utf.h"
#include "foundation/WideText.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>

namespace Vosk
{

namespace
{

using WideString = StringT<wchar_t, char>;
using NarrowString = StringT<char, wchar_t>;

// Bytes of count characters of type C, which a buffer's 32-bit size must hold.
template <class C> std::uint32_t ByteCount(std::int64_t count)
{
    // Computed in 64 bits so that the product cannot wrap before the check. With 2-byte characters
    // a count of 2147483647 gives 4294967294 bytes and passes; one more is refused.
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(C);
    if (count < 0 || bytes > std::numeric_limits<std::uint32_t>::max())
    {
        ThrowBadAllocation();
    }
    return static_cast<std::uint32_t>(bytes);
}

template <class C, class Buffer> const RCPtr<LIBuffer>& SharedEmpty()
{
    // A function-local static is created at first use, so string constants that other files define
    // at namespace scope can rely on it during startup.
    static const RCPtr<LIBuffer> empty = Buffer::Create(sizeof(C));
    return empty;
}

const RCPtr<LIBuffer>& WideEmpty()
{
    return SharedEmpty<wchar_t, LWideStringBuffer>();
}

const RCPtr<LIBuffer>& NarrowEmpty()
{
    return SharedEmpty<char, LNarrowStringBuffer>();
}

// The arguments of Mid, resolved against a text of length characters: start and count, count 0 for an
// empty result.
std::pair<std::uint32_t, std::uint32_t> MidRange(std::int32_t start, std::int32_t count, std::int32_t length)
{
    std::int64_t first = start;
    // A negative count turns into a huge span, which the clipping below cuts to the rest of the
    // text: length 10, start 3, count -1 gives {3, 7}.
    auto span = static_cast<std::uint32_t>(count);
    if (first < 0)
    {
        // A negative start counts from the end: with length 10, -3 becomes 7. If it still lies
        // before the text, the span loses the overhang: start -12 with count 12 becomes first 0
        // and span 10.
        first += length;
        if (first < 0)
        {
            span += static_cast<std::uint32_t>(first);
            first = 0;
        }
    }
    if (static_cast<std::uint64_t>(first) >= static_cast<std::uint64_t>(length) || span == 0)
    {
        return {0, 0};
    }
    // The sum is taken in 64 bits, since a span near the 32-bit limit would wrap and escape the
    // clipping.
    if (static_cast<std::uint64_t>(first) + span > static_cast<std::uint64_t>(length))
    {
        span = static_cast<std::uint32_t>(length - first);
    }
    return {static_cast<std::uint32_t>(first), span};
}

// A null set contains nothing, and the NUL that ends a set is not a member of it.
bool Contains(const wchar_t* set, wchar_t unit)
{
    for (; set != nullptr && *set != 0; ++set)
    {
        if (*set == unit)
        {
            return true;
        }
    }
    return false;
}

} // namespace

// --- wide string ---

WideString::StringT() : m_buffer(WideEmpty()) {}

// The buffer of a locked string may still be written through the pointer from Lock, so the copy
// takes the current text into a buffer of its own instead of sharing.
WideString::StringT(const StringT& other) : m_buffer(other.IsLocked() ? WideEmpty() : other.m_buffer)
{
    if (other.IsLocked())
    {
        SetText(other.GetChars(), other.GetLength());
    }
}

// Delegating to the default constructor gives m_buffer a valid buffer first; Assign asks that
// buffer whether it is locked.
WideString::StringT(const wchar_t* text) : StringT()
{
    Assign(text);
}

// A NUL character makes an empty string, so it gets room for one unit, not two; otherwise the size
// would report a length of 1.
WideString::StringT(wchar_t character)
    : m_buffer(LWideStringBuffer::Create(character == 0 ? sizeof(wchar_t) : 2 * sizeof(wchar_t)))
{
    Chars()[0] = character;
}

WideString::StringT(const NarrowString& utf8) : StringT()
{
    AssignUTF8(utf8.GetChars(), -1);
}

WideString::StringT(const char* utf8) : StringT()
{
    AssignUTF8(utf8, -1);
}

WideString::~StringT() = default;

// The lock state lives in the buffer and not in the string: a buffer that may not be shared is a
// locked one.
bool WideString::IsLocked() const
{
    return !m_buffer->IsShareable();
}

// Counts characters including the one for the NUL.
std::int32_t WideString::Capacity() const
{
    return static_cast<std::int32_t>(m_buffer->GetSize() / sizeof(wchar_t));
}

// Gives write access even on a const string. Writing is allowed only while the buffer is locked or
// belongs to this string alone, as other strings may share it.
wchar_t* WideString::Chars() const
{
    return static_cast<wchar_t*>(m_buffer->GetData());
}

void WideString::TakeEmpty()
{
    m_buffer = WideEmpty();
}

// Replaces the whole text. A locked string keeps its buffer and cuts the text to its capacity.
void WideString::SetText(const wchar_t* text, std::int32_t length)
{
    if (IsLocked())
    {
        // One unit of the capacity is kept for the NUL: with capacity 4, "abcdef" becomes "abc".
        const std::int32_t kept = std::min(length, Capacity() - 1);
        // The source may lie inside this same buffer, so the ranges may overlap.
        std::memmove(Chars(), text, static_cast<std::size_t>(kept) * sizeof(wchar_t));
        Chars()[kept] = 0;
        return;
    }
    if (length == 0)
    {
        TakeEmpty();
        return;
    }
    // The new buffer is filled before the old one is let go, so text may point into the current
    // buffer.
    RCPtr<LIBuffer> fresh = LWideStringBuffer::Create(ByteCount<wchar_t>(std::int64_t{length} + 1));
    std::memcpy(fresh->GetData(), text, static_cast<std::size_t>(length) * sizeof(wchar_t));
    m_buffer = fresh;
}

WideString& WideString::operator=(const StringT& other)
{
    // Sharing is possible only when neither side is locked. A locked target must keep the buffer
    // whose address Lock gave out, so it receives the characters instead.
    if (!IsLocked() && !other.IsLocked())
    {
        m_buffer = other.m_buffer;
    }
    else
    {
        Assign(other.GetChars());
    }
    return *this;
}

// Takes the text up to its NUL, but at most maximum characters. Null, an empty text or a maximum
// of 0 or less empties the string; the result is 0 in each case.
std::int32_t WideString::Assign(const wchar_t* text, std::int32_t maximum)
{
    if (text == nullptr || maximum <= 0 || text[0] == 0)
    {
        Empty();
        return 0;
    }
    SetText(text, static_cast<std::int32_t>(WideLength(text, static_cast<std::size_t>(maximum))));
    return 0;
}

std::int32_t WideString::GetLength() const
{
    // A locked text may have been changed in place, so its size says nothing about its length. The
    // scan stops at the capacity.
    if (IsLocked())
    {
        return static_cast<std::int32_t>(WideLength(Chars(), static_cast<std::size_t>(Capacity())));
    }
    return Capacity() - 1;
}

const wchar_t* WideString::GetChars() const
{
    return Chars();
}

void WideString::Empty()
{
    if (IsLocked())
    {
        Chars()[0] = 0;
    }
    else
    {
        TakeEmpty();
    }
}

// Returns a writable buffer of capacity characters, NUL included; 0 or less asks for just the
// present text. Null means that the string is locked already, as locks do not nest. Unlock must
// follow before the buffer can be shared again.
wchar_t* WideString::Lock(std::int32_t capacity)
{
    if (IsLocked())
    {
        return nullptr;
    }
    if (capacity <= 0)
    {
        capacity = GetLength() + 1;
    }
    const std::uint32_t bytes = ByteCount<wchar_t>(capacity);
    if (m_buffer->GetRefCount() > 1)
    {
        // The other holders keep the old buffer; the copy keeps as much of the text as fits.
        m_buffer = m_buffer->CreateResizedCopy(bytes, 0);
    }
    m_buffer->SetUnshareable(true);
    m_buffer->SetSize(bytes);
    // Ends the text within the new capacity, so the length scan finds a NUL: locking "abcdef" with
    // capacity 3 leaves "ab".
    Chars()[capacity - 1] = 0;
    return Chars();
}

// Returns 1 when there was no lock to release, otherwise 0. The text ends at its first NUL, and
// the buffer is cut to that length, which makes size and length agree again.
std::int32_t WideString::Unlock()
{
    if (!IsLocked())
    {
        return 1;
    }
    const std::int32_t length = GetLength();
    if (length == 0)
    {
        // An empty result goes back to the shared empty buffer and drops the locked one.
        TakeEmpty();
        return 0;
    }
    m_buffer->SetUnshareable(false);
    m_buffer->SetSize(ByteCount<wchar_t>(std::int64_t{length} + 1));
    return 0;
}

WideString& WideString::Append(const StringT& other)
{
    if (other.IsEmpty())
    {
        return *this;
    }
    if (&other == this)
    {
        // Appending a string to itself needs a second holder of the text, because resizing the
        // buffer would change the source while it is read.
        const StringT copy(other);
        return Append(copy);
    }
    const std::int32_t length = GetLength();
    const std::int32_t added = other.GetLength();
    const std::int64_t total = std::int64_t{length} + added;
    // total + 1 must still fit in a signed 32-bit capacity, so the longest result has 2147483646
    // characters.
    if (total >= std::numeric_limits<std::int32_t>::max())
    {
        ThrowBadAllocation();
    }
    if (IsLocked())
    {
        // A locked string stays locked and its buffer is resized to exactly the new text and NUL.
        // Chars is asked again afterwards, since resizing may move the storage.
        m_buffer->SetSize(ByteCount<wchar_t>(total + 1));
        std::memcpy(Chars() + length, other.GetChars(), static_cast<std::size_t>(added) * sizeof(wchar_t));
        Chars()[total] = 0;
        return *this;
    }
    // Lock detaches a shared buffer, so other keeps its characters even if both strings held the
    // same one.
    wchar_t* chars = Lock(static_cast<std::int32_t>(total + 1));
    std::memcpy(chars + length, other.GetChars(), static_cast<std::size_t>(added) * sizeof(wchar_t));
    Unlock();
    return *this;
}

WideString WideString::operator+(const StringT& other) const
{
    // The result shares this string's buffer, unless it is locked, until Append detaches it; this
    // string is not changed.
    StringT result(*this);
    result.Append(other);
    return result;
}

WideString& WideString::AppendChar(wchar_t character)
{
    Insert(GetLength(), &character, 1);
    return *this;
}

WideString& WideString::AppendChar(char character)
{
    // The byte is converted as UTF-8, in which only values below 128 stand for a character on
    // their own.
    Insert(GetLength(), &character, 1);
    return *this;
}

// An index equal to the length appends; one beyond it, or a negative one, is refused. In the
// middle, the new text is put together from temporaries before it is assigned, so other may be
// this string itself.
VOSKRESULT WideString::Insert(std::int32_t index, const StringT& other)
{
    const std::int32_t length = GetLength();
    if (index < 0 || index > length)
    {
        return VOSK_E_INVALIDARG;
    }
    if (index == length)
    {
        const StringT copy(other);
        Append(copy);
    }
    else
    {
        *this = Left(index) + other + Mid(index);
    }
    return 0;
}

VOSKRESULT WideString::Insert(std::int32_t index, const char* utf8, std::int32_t count)
{
    if (index < 0 || index > GetLength())
    {
        return VOSK_E_INVALIDARG;
    }
    StringT piece;
    if (utf8 != nullptr && count > 0)
    {
        // count is only an upper limit: five bytes holding "ab", a NUL and "cd" insert just "ab".
        const void* end = std::memchr(utf8, 0, static_cast<std::size_t>(count));
        const auto bytes =
            end != nullptr ? static_cast<std::int32_t>(static_cast<const char*>(end) - utf8) : count;
        if (bytes != 0)
        {
            piece.AssignUTF8(utf8, bytes);
        }
    }
    return Insert(index, piece);
}

VOSKRESULT WideString::Insert(std::int32_t index, const wchar_t* text, std::int32_t count)
{
    if (index < 0 || index > GetLength())
    {
        return VOSK_E_INVALIDARG;
    }
    StringT piece;
    if (text != nullptr && count > 0)
    {
        // Assign stops at a NUL or after count characters, so text needs no NUL when count is
        // exact.
        piece.Assign(text, count >= WholeText ? WholeText : count);
    }
    return Insert(index, piece);
}

bool WideString::Delete(std::int32_t index, std::int32_t count)
{
    const std::int32_t length = GetLength();
    // The range must lie wholly inside the text; nothing is clipped. With length 5, index 3 allows
    // a count of 2 but not 3. Comparing with length - index avoids a sum that could overflow.
    if (index < 0 || index >= length || count < 0 || count > length - index)
    {
        return false;
    }
    *this = Left(index) + Mid(index + count);
    return true;
}

WideString WideString::Mid(std::int32_t start, std::int32_t count) const
{
    const auto [first, span] = MidRange(start, count, GetLength());
    StringT result;
    if (span != 0)
    {
        result.SetText(GetChars() + first, static_cast<std::int32_t>(span));
    }
    return result;
}

WideString WideString::Mid(std::int32_t start) const
{
    // For a negative start the count comes out larger than needed and MidRange clips it: length 10
    // and start -3 ask for 13 characters and get the last 3.
    return Mid(start, GetLength() - start);
}

WideString WideString::Left(std::int32_t count) const
{
    // A negative count gives the whole text, by the rule in MidRange.
    return Mid(0, count);
}

WideString WideString::Right(std::int32_t count) const
{
    // The start counts back from the end: length 10 and count 3 begin at 7. A count beyond the
    // length gives the whole text.
    return Mid(-count, count);
}

std::int32_t WideString::Find(const StringT& other) const
{
    const std::int32_t length = GetLength();
    const std::int32_t otherLength = other.GetLength();
    const wchar_t* chars = GetChars();
    // An empty search text matches at index 0, also in an empty string.
    for (std::int32_t i = 0; i + otherLength <= length; ++i)
    {
        if (std::equal(chars + i, chars + i + otherLength, other.GetChars()))
        {
            return i;
        }
    }
    return -1;
}

std::int32_t WideString::FindOneOf(const StringT& set, std::int32_t start) const
{
    const std::int32_t length = GetLength();
    for (std::int32_t i = std::max(start, 0); i < length; ++i)
    {
        if (Contains(set.GetChars(), GetChars()[i]))
        {
            return i;
        }
    }
    return -1;
}

std::int32_t WideString::ReverseFind(char character) const
{
    // Going through unsigned char keeps bytes from 128 up at 128 to 255; a signed char would be
    // sign-extended to a unit that does not match.
    const auto unit = static_cast<wchar_t>(static_cast<unsigned char>(character));
    for (std::int32_t i = GetLength() - 1; i >= 0; --i)
    {
        if (GetChars()[i] == unit)
        {
            return i;
        }
    }
    return -1;
}

bool WideString::operator==(const StringT& other) const
{
    // Strings that share a buffer are equal without a comparison of their characters.
    return m_buffer == other.m_buffer || Equals(other.GetChars());
}

bool WideString::operator!=(const StringT& other) const
{
    return !(*this == other);
}

bool WideString::operator==(const char* utf8) const
{
    return *this == StringT(utf8);
}

bool WideString::operator!=(const char* utf8) const
{
    return !(*this == utf8);
}

// Null counts as empty text, so it equals an empty string.
bool WideString::Equals(const wchar_t* text) const
{
    if (text == nullptr || text[0] == 0)
    {
        return IsEmpty();
    }
    const wchar_t* chars = GetChars();
    std::size_t i = 0;
    for (; chars[i] != 0 && text[i] != 0; ++i)
    {
        if (chars[i] != text[i])
        {
            return false;
        }
    }
    // One of the texts has ended here; only if both have are they equal, so "ab" does not equal
    // "abc".
    return chars[i] == text[i];
}

bool WideString::operator<(const StringT& other) const
{
    const wchar_t* a = GetChars();
    const wchar_t* b = other.GetChars();
    if (a == b)
    {
        return false;
    }
    for (; *a != 0 && *a == *b; ++a, ++b)
    {
    }
    // Orders by the numeric value of the first differing unit, with no regard to language or
    // letter case. A text that is a prefix of another comes first, because its NUL is the smallest
    // value.
    return static_cast<std::uint32_t>(*a) < static_cast<std::uint32_t>(*b);
}

WideString WideString::ToLower() const
{
    const std::int32_t length = GetLength();
    StringT result;
    // SetText copies into a buffer that only result holds, so the loop can write in place. For an
    // empty text it takes the shared empty buffer, which the loop then never writes to.
    result.SetText(GetChars(), length);
    for (std::int32_t i = 0; i < length; ++i)
    {
        result.Chars()[i] = WideToLower(result.Chars()[i]);
    }
    return result;
}

WideString WideString::ToUpper() const
{
    const std::int32_t length = GetLength();
    StringT result;
    // As in ToLower, the copy gives result a buffer of its own before anything is written.
    result.SetText(GetChars(), length);
    for (std::int32_t i = 0; i < length; ++i)
    {
        result.Chars()[i] = WideToUpper(result.Chars()[i]);
    }
    return result;
}

WideString WideString::Trim() const
{
    return TrimLeft().TrimRight();
}

WideString WideString::TrimLeft(const wchar_t* set) const
{
    const std::int32_t length = GetLength();
    std::int32_t first = 0;
    while (first < length && Contains(set, GetChars()[first]))
    {
        ++first;
    }
    return first < length ? Mid(first) : *this;
}

WideString WideString::TrimRight(const wchar_t* set) const
{
    std::int32_t length = GetLength();
    // The scan may run down to 0, so a text made up only of characters from the set becomes empty.
    while (length > 0 && Contains(set, GetChars()[length - 1]))
    {
        --length;
    }
    return Left(length);
}

WideString& WideString::ReplaceChars(const wchar_t* set, wchar_t replacement)
{
    // A NUL as replacement would cut the text short, so it is refused. When no character matches,
    // a shared buffer stays shared.
    if (replacement == 0 || FindOneOf(StringT(set), 0) < 0)
    {
        return *this;
    }
    const bool locked = IsLocked();
    // A string that is locked already is edited in place and left locked. Otherwise Lock detaches
    // it first, so that other holders of the buffer keep their text.
    wchar_t* chars = locked ? Chars() : Lock();
    for (; *chars != 0; ++chars)
    {
        if (Contains(set, *chars))
        {
            *chars = replacement;
        }
    }
    if (!locked)
    {
        Unlock();
    }
    return *this;
}

std::int32_t WideString::Split(const wchar_t* separators, Array<StringT>& pieces) const
{
    // Without a separator the whole text is the single piece, so an empty string gives one empty
    // piece and not none.
    if (FindOneOf(StringT(separators), 0) < 0)
    {
        pieces.SetCount(0);
        pieces.Add(*this);
        return pieces.GetCount();
    }
    pieces.Clear();
    StringT rest(*this);
    while (!rest.IsEmpty())
    {
        std::int32_t k = 0;
        const std::int32_t length = rest.GetLength();
        while (k < length && !Contains(separators, rest.GetChars()[k]))
        {
            ++k;
        }
        // Separators next to each other or at the start give empty pieces, but one at the end does
        // not: "a,,b" gives "a", "" and "b", while "a," gives only "a", since the loop stops once
        // rest is empty.
        pieces.Add(rest.Left(k));
        if (k < length)
        {
            rest = rest.Mid(k + 1);
        }
        else
        {
            rest.Empty();
        }
    }
    return pieces.GetCount();
}

NarrowString WideString::ToUTF8() const
{
    return NarrowString(*this);
}

// Converts exactly length bytes, which may include the NUL. On failure the text converted up to
// that point is still stored, so a caller that gets VOSK_E_FAIL finds the string changed.
VOSKRESULT WideString::ConvertFrom(const char* utf8, std::int32_t length)
{
    // The worst case is one unit per byte; the buffer is trimmed afterwards.
    const std::int64_t units = std::int64_t{length} + 1;
    RCPtr<LIBuffer> fresh = LWideStringBuffer::Create(ByteCount<wchar_t>(units));
    auto* chars = static_cast<wchar_t*>(fresh->GetData());
    const char* source = utf8;
    wchar_t* target = chars;
    const ConversionResult result =
        ConvertUTF8toUTF16(&source, utf8 + length, &target, chars + units, lenientConversion);
    // Guarantees an end for the length scan when the input brought no NUL of its own.
    chars[units - 1] = 0;
    const auto converted = static_cast<std::int32_t>(WideLength(chars, static_cast<std::size_t>(units)));
    if (IsLocked() || converted == 0)
    {
        // A locked string must keep its buffer, so the text is copied into it and cut to its
        // capacity.
        SetText(chars, converted);
    }
    else
    {
        fresh->SetSize(ByteCount<wchar_t>(std::int64_t{converted} + 1));
        m_buffer = fresh;
    }
    return result == conversionOK ? VOSK_S_OK : VOSK_E_FAIL;
}

VOSKRESULT WideString::AssignUTF8(const char* utf8, std::int32_t length)
{
    if (utf8 == nullptr || length == 0 || (length < 0 && utf8[0] == 0))
    {
        Empty();
        return VOSK_S_OK;
    }
    if (length < 0)
    {
        // A negative length means that the text ends at its NUL, which is counted in and converted
        // along with the text.
        const std::size_t bytes = std::strlen(utf8) + 1;
        if (bytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1))
        {
            ThrowBadAllocation();
        }
        length = static_cast<std::int32_t>(bytes);
    }
    return ConvertFrom(utf8, length);
}

VOSKRESULT WideString::AssignUTF8(const std::uint8_t* bytes, std::int32_t length)
{
    // Reads up to a NUL or length bytes. Unlike in the overload for char, a negative length means
    // no text here.
    const void* end =
        bytes != nullptr && length > 0 ? std::memchr(bytes, 0, static_cast<std::size_t>(length)) : nullptr;
    if (end != nullptr)
    {
        length = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(end) - bytes);
    }
    if (bytes == nullptr || length <= 0)
    {
        Empty();
        return VOSK_S_OK;
    }
    return ConvertFrom(reinterpret_cast<const char*>(bytes), length);
}

WideString WideString::Format(const wchar_t* format, ...)
{
    constexpr std::size_t capacity = 16384;
    static_assert(capacity * sizeof(wchar_t) <= 65536, "the formatting buffer lives on the stack");
    // Takes 32 KiB of stack in each call when wchar_t has 2 bytes, which matters on threads with
    // small stacks.
    wchar_t buffer[capacity];
    va_list arguments;
    va_start(arguments, format);
    FormatWide(buffer, capacity, format != nullptr ? format : L"", arguments);
    va_end(arguments);
    return StringT(buffer);
}

std::int32_t WideString::ToInt32() const
{
    return WideToInt32(GetChars());
}

double WideString::ToDouble() const
{
    return WideToDouble(GetChars());
}

// --- narrow string ---

NarrowString::StringT() : m_buffer(NarrowEmpty()) {}

NarrowString::StringT(const StringT& other) : m_buffer(other.m_buffer) {}

// One byte for a NUL character, which makes an empty string, otherwise two, so that the length is
// always the size less one.
NarrowString::StringT(char character) : m_buffer(LNarrowStringBuffer::Create(character == 0 ? 1 : 2))
{
    Chars()[0] = character;
}

NarrowString::StringT(const WideString& utf16) : StringT()
{
    AssignUTF16(utf16.GetChars(), -1);
}

NarrowString::StringT(const ConstRCPtr<LIBuffer>& buffer)
    : m_buffer(buffer ? RCPtr<LIBuffer>(const_cast<LIBuffer*>(buffer.Get())) : NarrowEmpty())
{
    // Acquiring an unshareable buffer has copied it already; a buffer still shared with others is
    // copied before its size changes, so that they keep their bytes.
    const std::uint32_t size = m_buffer->GetSize();
    const auto* bytes = static_cast<const char*>(m_buffer->GetData());
    const void* nul = size != 0 ? std::memchr(bytes, 0, size) : nullptr;
    // Without a NUL the whole buffer is text. Six bytes holding "abc", a NUL and "xy" are cut to
    // 4; three bytes holding just "abc" grow to 4; an empty buffer grows to 1.
    const std::uint32_t length =
        nul != nullptr ? static_cast<std::uint32_t>(static_cast<const char*>(nul) - bytes) : size;
    if (length + 1 == size)
    {
        return; // exactly the text and its NUL
    }
    // length + 1 would wrap to 0 here.
    if (length == UINT32_MAX)
    {
        ThrowBadAllocation();
    }
    if (m_buffer->GetRefCount() > 1)
    {
        m_buffer = m_buffer->CreateResizedCopy(length + 1, 0);
    }
    else
    {
        m_buffer->SetSize(length + 1);
    }
    Chars()[length] = 0;
}

NarrowString::~StringT() = default;

char* NarrowString::Chars() const
{
    return static_cast<char*>(m_buffer->GetData());
}

void NarrowString::TakeEmpty()
{
    m_buffer = NarrowEmpty();
}

void NarrowString::SetText(const char* text, std::int32_t length)
{
    if (length == 0)
    {
        TakeEmpty();
        return;
    }
    // Filled before the old buffer is released, so text may point into this string.
    RCPtr<LIBuffer> fresh = LNarrowStringBuffer::Create(ByteCount<char>(std::int64_t{length} + 1));
    std::memcpy(fresh->GetData(), text, static_cast<std::size_t>(length));
    m_buffer = fresh;
}

NarrowString& NarrowString::operator=(const StringT& other)
{
    m_buffer = other.m_buffer;
    return *this;
}

std::int32_t NarrowString::Assign(const char* text, std::int32_t maximum)
{
    if (text == nullptr || maximum <= 0 || text[0] == 0)
    {
        TakeEmpty();
        return 0;
    }
    // When no NUL is found within maximum bytes, exactly maximum bytes are taken, so text need not
    // be terminated.
    const void* end = std::memchr(text, 0, static_cast<std::size_t>(maximum));
    SetText(text, end != nullptr ? static_cast<std::int32_t>(static_cast<const char*>(end) - text) : maximum);
    return 0;
}

std::int32_t NarrowString::GetLength() const
{
    // Relies on the buffer holding exactly the text and its NUL, which is why every change trims
    // it.
    return static_cast<std::int32_t>(m_buffer->GetSize()) - 1;
}

const char* NarrowString::GetChars() const
{
    return Chars();
}

NarrowString NarrowString::Mid(std::int32_t start, std::int32_t count) const
{
    const auto [first, span] = MidRange(start, count, GetLength());
    StringT result;
    if (span != 0)
    {
        result.SetText(GetChars() + first, static_cast<std::int32_t>(span));
    }
    return result;
}

bool NarrowString::Equals(const char* text) const
{
    if (text == nullptr || text[0] == 0)
    {
        return IsEmpty();
    }
    return std::strcmp(GetChars(), text) == 0;
}

bool NarrowString::operator==(const wchar_t* utf16) const
{
    // The wide text is converted once and compared as UTF-8 bytes; null converts to the empty
    // string.
    StringT converted;
    converted.AssignUTF16(utf16, -1);
    return converted.m_buffer == m_buffer || Equals(converted.GetChars());
}

VOSKRESULT NarrowString::AssignUTF16(const wchar_t* utf16, std::int32_t length)
{
    if (utf16 == nullptr || length == 0 || (length < 0 && utf16[0] == 0))
    {
        TakeEmpty();
        return VOSK_S_OK;
    }
    if (length < 0)
    {
        const std::size_t units = WideLength(utf16) + 1;
        // This limit keeps four bytes per unit plus the NUL within a signed 32-bit length: 4 *
        // 536870911 + 1 = 2147483645.
        if (units > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4))
        {
            ThrowBadAllocation();
        }
        length = static_cast<std::int32_t>(units);
    }
    // The worst case is 4 bytes per unit (3 per BMP unit, 4 per surrogate pair); trimmed afterwards.
    const std::int64_t capacity = 4 * std::int64_t{length} + 1;
    RCPtr<LIBuffer> fresh = LNarrowStringBuffer::Create(ByteCount<char>(capacity));
    auto* chars = static_cast<char*>(fresh->GetData());
    const wchar_t* source = utf16;
    char* target = chars;
    const ConversionResult result =
        ConvertUTF16toUTF8(&source, utf16 + length, &target, chars + capacity, lenientConversion);
    chars[capacity - 1] = 0;
    const std::size_t converted = std::strlen(chars);
    if (converted == 0)
    {
        TakeEmpty();
    }
    else
    {
        fresh->SetSize(static_cast<std::uint32_t>(converted + 1));
        m_buffer = fresh;
    }
    // A failed conversion is reported, but the part converted before it has already been stored
    // above.
    return result == conversionOK ? VOSK_S_OK : VOSK_E_FAIL;
}

// --- number texts ---

namespace
{

// The magnitude's digits, padded with zeros to at least digits characters, with the point before the
// last digits of them, and the sign in front.
WideString DecimalText(bool negative, std::uint64_t magnitude, std::int32_t digits)
{
    // With 2 digits, 1234 becomes "12.34". 5 is first padded to "05" and then becomes ".05", as no
    // zero is put before the point; a negative 5 gives "-.05".
    WideString text = WideString::Format(L"%I64u", magnitude);
    while (text.GetLength() < digits)
    {
        text = WideString(L'0') + text;
    }
    text.Insert(text.GetLength() - digits, WideString(L"."));
    return negative ? WideString(L'-') + text : text;
}

} // namespace

WideString IntToDecimalString(std::int32_t value, std::int32_t digits)
{
    if (digits <= 0)
    {
        return WideString::Format(L"%d", value);
    }
    // Widened before the sign is removed, since 2147483648 does not fit in 32 signed bits: the
    // smallest value with 3 digits gives "-2147483.648".
    const std::int64_t wide = value;
    return DecimalText(wide < 0, static_cast<std::uint64_t>(wide < 0 ? -wide : wide), digits);
}

WideString UIntToDecimalString(std::uint32_t value, std::int32_t digits)
{
    // Without digits after the point the number is printed plainly and no point is inserted.
    if (digits <= 0)
    {
        return WideString::Format(L"%u", value);
    }
    return DecimalText(false, value, digits);
}

WideString DoubleToString(double value, std::int32_t decimals)
{
    if (decimals < 0)
    {
        return WideString::Format(L"%lf", value);
    }
    // Builds the format in a first pass, where %% yields a single percent sign: 3 decimals give
    // "%.3lf", which the second pass applies to the value.
    const WideString format = WideString::Format(L"%%.%dlf", decimals);
    return WideString::Format(format.GetChars(), value);
}

} // namespace Vosk
