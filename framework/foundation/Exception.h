// The framework's exceptions. Every text has one form, joined by " : ":
//   kind word [: detail] : qualified function : source path : Line n
// Raise sites name their function ("Class::Method") and their file (a per-file path constant below the
// repository's framework folder) themselves, so texts do not depend on the compiler or the build folder.
#pragma once

#include "foundation/VoskResult.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

namespace Vosk
{

// Marks an exception as the framework's own.
class ExceptionBase
{
public:
    virtual ~ExceptionBase() = default;
    // The text of the standard exception part of the same object.
    virtual const char* What() const;
};

// A failed result code. Not a std::runtime_error: a handler for runtime errors lets it pass.
class FailedResultException : public std::exception
{
public:
    explicit FailedResultException(const std::string& text) : m_text(text) {}
    explicit FailedResultException(const char* text) : m_text(text) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

template <class E> class Exception : public E, public ExceptionBase
{
public:
    explicit Exception(const char* text) : E(text) {}
    explicit Exception(const std::string& text) : E(text) {}
};

template <> class Exception<std::bad_alloc> : public std::bad_alloc, public ExceptionBase
{
public:
    Exception() = default;
    const char* what() const noexcept override { return "bad allocation"; }
};

// The kind word that a text of Exception<E> begins with.
template <class E> struct ExceptionKind;
template <> struct ExceptionKind<std::logic_error>
{
    static constexpr std::string_view Word = "Logic Error";
};
template <> struct ExceptionKind<std::runtime_error>
{
    static constexpr std::string_view Word = "Runtime Error";
};
template <> struct ExceptionKind<std::out_of_range>
{
    static constexpr std::string_view Word = "Out of Range";
};
template <> struct ExceptionKind<std::domain_error>
{
    static constexpr std::string_view Word = "Domain Error";
};
template <> struct ExceptionKind<std::invalid_argument>
{
    static constexpr std::string_view Word = "Invalid Argument";
};
template <> struct ExceptionKind<FailedResultException>
{
    static constexpr std::string_view Word = "Failed Result";
};

// Where an exception is raised: build it with VOSK_RAISE_SITE so that the line is the raise's own.
struct RaiseSite
{
    std::string_view function;
    std::string_view source;
    int line;
};

#define VOSK_RAISE_SITE(function, source) (::Vosk::RaiseSite{(function), (source), __LINE__})

std::string ComposeExceptionText(std::string_view kind, std::string_view detail, const RaiseSite& site);

template <class E> Exception<E> MakeException(const RaiseSite& site, std::string_view detail = {})
{
    return Exception<E>(ComposeExceptionText(ExceptionKind<E>::Word, detail, site));
}

template <class E> [[noreturn]] void ThrowError(const RaiseSite& site, std::string_view detail = {})
{
    throw MakeException<E>(site, detail);
}

// A wide detail is joined as UTF-8.
std::string DetailFromWide(const wchar_t* detail);

[[noreturn]] void ThrowBadAllocation();

// Runtime Error : Null Pointer : detail : ... when pointer is null.
void ThrowIfNull(const void* pointer, std::string_view detail, const RaiseSite& site);
// Failed Result : VOSKRESULT = <hex> : ... when result is negative.
void ThrowIfFailed(VOSKRESULT result, const RaiseSite& site);

// "VOSKRESULT = " and the code in upper-case hexadecimal without leading zeros.
std::string ResultToText(VOSKRESULT result);

// The name of a type in the form Windows' run-time type information gives it, for example
// "class Vosk::LControl" or "class Vosk::RCPtrArray<class Vosk::LNotification,256,256>".
std::string WindowsTypeName(const std::type_info& type);
// The same without the leading "class ": the qualified name that a member function's name begins with.
std::string QualifiedClassName(const std::type_info& type);

} // namespace Vosk
