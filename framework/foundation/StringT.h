// The framework's strings: StringT<wchar_t,char>, the wide string (UTF-16 code units, one per wchar_t
// cell), and StringT<char,wchar_t>, the narrow string (UTF-8). The second argument names the other
// character type, into which the string converts.
//
// Copies share one reference-counted buffer of exactly length + 1 characters. A string written in place
// is first locked: it gets a private buffer, marked unshareable, whose length is found by scanning for
// the first NUL until it is unlocked again. All empty strings of one character type share one buffer.
#pragma once

#include "foundation/Array.h"
#include "foundation/Buffer.h"
#include "foundation/RCPtr.h"
#include "foundation/VoskResult.h"

#include <cstdint>
#include <string_view>

namespace Vosk
{

namespace SourcePath
{
inline constexpr std::string_view StringT = "framework\\foundation\\StringT";
}

template <class C, class O> class StringT;

template <> class StringT<wchar_t, char>
{
public:
    static constexpr std::int32_t WholeText = 0x7FFFFFFE;

    StringT();
    StringT(const StringT& other);
    StringT(const wchar_t* text);
    explicit StringT(wchar_t character);
    StringT(const StringT<char, wchar_t>& utf8);
    StringT(const char* utf8);
    virtual ~StringT();

    StringT& operator=(const StringT& other);
    // Copies at most maximum characters of text. A locked string receives them in place, cut to its
    // capacity.
    std::int32_t Assign(const wchar_t* text, std::int32_t maximum = WholeText);

    std::int32_t GetLength() const;
    const wchar_t* GetChars() const;
    bool IsEmpty() const { return GetChars()[0] == 0; }
    void Empty();

    // A writable pointer to capacity characters (0: length + 1), the last one NUL; null when the string
    // is locked already. Until Unlock the string's buffer is private to it.
    wchar_t* Lock(std::int32_t capacity = 0);
    // Ends a lock: 0, or 1 when the string was not locked.
    std::int32_t Unlock();

    StringT& Append(const StringT& other);
    StringT operator+(const StringT& other) const;
    StringT& AppendChar(wchar_t character);
    // A 7-bit character is appended; a byte of 0x80 or above is no complete UTF-8 sequence and leaves
    // the string unchanged.
    StringT& AppendChar(char character);
    // 0, or E_INVALIDARG (string unchanged) when index is beyond the length.
    VOSKRESULT Insert(std::int32_t index, const StringT& other);
    VOSKRESULT Insert(std::int32_t index, const char* utf8, std::int32_t count);
    VOSKRESULT Insert(std::int32_t index, const wchar_t* text, std::int32_t count);
    // Removes count characters at index; false (unchanged) when the range is not within the text.
    bool Delete(std::int32_t index, std::int32_t count);

    // Substring; a negative start counts from the end, and a count of -1 means to the end.
    StringT Mid(std::int32_t start, std::int32_t count) const;
    StringT Mid(std::int32_t start) const;
    StringT Left(std::int32_t count) const;
    StringT Right(std::int32_t count) const;

    std::int32_t Find(const StringT& other) const;
    std::int32_t FindOneOf(const StringT& set, std::int32_t start) const;
    std::int32_t ReverseFind(char character) const;

    bool operator==(const StringT& other) const;
    bool operator!=(const StringT& other) const;
    bool operator==(const char* utf8) const;
    bool operator!=(const char* utf8) const;
    // Case-sensitive; a null or empty text equals the empty string only.
    bool Equals(const wchar_t* text) const;
    // Ordinal order of the UTF-16 code units; a proper prefix orders first.
    bool operator<(const StringT& other) const;

    StringT ToLower() const;
    StringT ToUpper() const;
    StringT Trim() const;
    // A text made only of set characters is returned unchanged.
    StringT TrimLeft(const wchar_t* set = L" \t\r\n") const;
    StringT TrimRight(const wchar_t* set = L" \t\r\n") const;
    // Replaces every character of set by replacement (nothing when replacement is 0).
    StringT& ReplaceChars(const wchar_t* set, wchar_t replacement);
    // The pieces between separator characters; consecutive separators give empty pieces, a trailing one
    // none. Returns the count.
    std::int32_t Split(const wchar_t* separators, Array<StringT>& pieces) const;

    StringT<char, wchar_t> ToUTF8() const;
    // length in bytes, or -1 for the whole NUL-terminated text. 0, or E_FAIL on input that is not UTF-8
    // (the text converted before it stays).
    VOSKRESULT AssignUTF8(const char* utf8, std::int32_t length);
    // The first length bytes, up to a NUL among them.
    VOSKRESULT AssignUTF8(const std::uint8_t* bytes, std::int32_t length);

    // printf-style with the Windows conventions (%s is a wide string, %S and %hs narrow ones, %ld is
    // 32 bits, %I32d, %I64X); the result is cut at 16383 characters.
    static StringT Format(const wchar_t* format, ...);

    std::int32_t ToInt32() const;
    double ToDouble() const;

private:
    friend class StringT<char, wchar_t>;

    bool IsLocked() const;
    std::int32_t Capacity() const;
    wchar_t* Chars() const;
    void TakeEmpty();
    void SetText(const wchar_t* text, std::int32_t length);
    VOSKRESULT ConvertFrom(const char* utf8, std::int32_t length);

    RCPtr<LIBuffer> m_buffer;
};

template <> class StringT<char, wchar_t>
{
public:
    static constexpr std::int32_t WholeText = 0x7FFFFFFE;

    StringT();
    StringT(const StringT& other);
    explicit StringT(char character);
    StringT(const StringT<wchar_t, char>& utf16);
    // Takes an existing byte buffer as text up to its first NUL (its whole size when it has none).
    explicit StringT(const ConstRCPtr<LIBuffer>& buffer);
    virtual ~StringT();

    StringT& operator=(const StringT& other);
    std::int32_t Assign(const char* text, std::int32_t maximum = WholeText);
    std::int32_t GetLength() const;
    const char* GetChars() const;
    bool IsEmpty() const { return GetChars()[0] == 0; }
    StringT Mid(std::int32_t start, std::int32_t count) const;
    bool Equals(const char* text) const;
    bool operator==(const wchar_t* utf16) const;
    // length in characters, or -1 for the whole NUL-terminated text. 0, or E_FAIL when a unit is no
    // UTF-16 (the text converted before it stays).
    VOSKRESULT AssignUTF16(const wchar_t* utf16, std::int32_t length);

private:
    char* Chars() const;
    void TakeEmpty();
    void SetText(const char* text, std::int32_t length);

    RCPtr<LIBuffer> m_buffer;
};

// The value's decimal text with a point inserted digits characters from the end ("123.45" for 12345
// and 2 digits; "-.05" for -5); digits <= 0 gives the plain text.
StringT<wchar_t, char> IntToDecimalString(std::int32_t value, std::int32_t digits);
StringT<wchar_t, char> UIntToDecimalString(std::uint32_t value, std::int32_t digits);
// decimals < 0: "%lf"; else that many decimals.
StringT<wchar_t, char> DoubleToString(double value, std::int32_t decimals);

} // namespace Vosk
