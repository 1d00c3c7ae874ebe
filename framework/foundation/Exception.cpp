/*
 * Builds the texts of the framework's exceptions and throws them. The checking functions test a
 * pointer or a result code, shape the detail and pass it with the raise site to ThrowError, which
 * has ComposeExceptionText join the parts before the exception object exists. The type-name
 * functions at the end are independent of this path, and nothing here keeps state between calls.
 */
#include "foundation/Exception.h"

#include "foundation/Utf.h"

#include <cstdio>
#include <cwchar>

#if !defined(_MSC_VER)
#include "foundation/MsvcTypeName.h"
#endif

namespace Vosk
{

const char* ExceptionBase::What() const
{
    // A cross-cast: ExceptionBase and std::exception are unrelated bases that meet only in the
    // thrown object, so the link is found at run time.
    const auto* standard = dynamic_cast<const std::exception*>(this);
    return standard != nullptr ? standard->what() : "";
}

std::string ComposeExceptionText(std::string_view kind, std::string_view detail, const RaiseSite& site)
{
    std::string text(kind);
    text += " : ";
    if (!detail.empty())
    {
        text += detail;
        text += " : ";
    }
    text += site.function;
    text += " : ";
    text += site.source;
    text += " : Line ";
    text += std::to_string(site.line);
    return text;
}

std::string DetailFromWide(const wchar_t* detail)
{
    if (detail == nullptr)
    {
        return {};
    }
    const wchar_t* end = detail + std::wcslen(detail);
    std::string text(4 * static_cast<std::size_t>(end - detail), '\0');
    char* target = text.data();
    ConvertUTF16toUTF8(&detail, end, &target, text.data() + text.size(), lenientConversion);
    text.resize(static_cast<std::size_t>(target - text.data()));
    return text;
}

void ThrowBadAllocation()
{
    throw Exception<std::bad_alloc>();
}

void ThrowIfNull(const void* pointer, std::string_view detail, const RaiseSite& site)
{
    if (pointer == nullptr)
    {
        std::string full = "Null Pointer : ";
        full += detail;
        ThrowError<std::runtime_error>(site, full);
    }
}

void ThrowIfFailed(VOSKRESULT result, const RaiseSite& site)
{
    if (result < 0)
    {
        ThrowError<FailedResultException>(site, ResultToText(result));
    }
}

std::string ResultToText(VOSKRESULT result)
{
    char digits[65];
    // The cast prints a negative code as its 32-bit pattern: -1 gives FFFFFFFF.
    std::snprintf(digits, sizeof(digits), "%X", static_cast<unsigned int>(result));
    return std::string("VOSKRESULT = ") + digits;
}

std::string WindowsTypeName(const std::type_info& type)
{
#if defined(_MSC_VER)
    return type.name();
#else
    return MsvcTypeName(type);
#endif
}

std::string QualifiedClassName(const std::type_info& type)
{
    std::string name = WindowsTypeName(type);
    for (std::string_view prefix : {std::string_view("class "), std::string_view("struct ")})
    {
        if (name.starts_with(prefix))
        {
            return name.substr(prefix.size());
        }
    }
    return name;
}

} // namespace Vosk
