/*
 * Turns a type's mangled name into MSVC's spelling in three steps: demangle it, replace the
 * anonymous-namespace marker, then rewrite the text recursively. Each template argument goes
 * through the same rewrite as the whole name. If demangling fails, the mangled name itself goes
 * through the later steps.
 */
#include "foundation/MsvcTypeName.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string_view>

namespace Vosk
{

namespace
{

bool IsFundamental(std::string_view name)
{
    static constexpr std::string_view fundamentals[] = {
        "void",
        "bool",
        "char",
        "signed char",
        "unsigned char",
        "wchar_t",
        "char8_t",
        "char16_t",
        "char32_t",
        "short",
        "unsigned short",
        "int",
        "unsigned int",
        "long",
        "unsigned long",
        "long long",
        "__int128",
        "unsigned long long",
        "unsigned __int128",
        "float",
        "double",
        "long double",
        "decltype(nullptr)",
    };
    // Pointer and reference marks come off before the const suffix, as g++ writes const after the
    // type: "char const*" becomes "char const", then "char". Only this local view shrinks; the
    // caller's text keeps its marks.
    while (!name.empty() && (name.back() == '*' || name.back() == '&' || name.back() == ' '))
    {
        name.remove_suffix(1);
    }
    constexpr std::string_view constSuffix = " const";
    if (name.ends_with(constSuffix))
    {
        name.remove_suffix(constSuffix.size());
    }
    for (std::string_view fundamental : fundamentals)
    {
        if (name == fundamental)
        {
            return true;
        }
    }
    return false;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
    {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ')
    {
        text.remove_suffix(1);
    }
    return text;
}

// Rewrites one type of g++'s demangled form ("Vosk::A<Vosk::B, 256>") in the Windows form
// ("class Vosk::A<class Vosk::B,256>"): classes get "class ", arguments are joined without blanks and a
// closing ">" after another one is written "> >".
std::string WindowsForm(std::string_view type)
{
    type = Trim(type);
    if (type.empty() || type.front() == '-' || (type.front() >= '0' && type.front() <= '9') ||
        type == "true" || type == "false" || type.front() == '(')
    {
        return std::string(type); // a non-type template argument
    }
    // For "Vosk::A<Vosk::B, 256>", open is 7; the arguments "Vosk::B" and " 256" come back as
    // "class Vosk::B" and "256".
    const std::size_t open = type.find('<');
    if (open == std::string_view::npos)
    {
        return IsFundamental(type) ? std::string(type) : "class " + std::string(type);
    }
    std::string text = "class ";
    text += type.substr(0, open);
    text += '<';
    int depth = 0;
    std::size_t start = open + 1;
    std::size_t close = type.size();
    std::string last;
    for (std::size_t i = open + 1; i < type.size(); ++i)
    {
        const char c = type[i];
        // Only separators at depth 0 belong to this template: in "A<B<int, char>, 3>" the first
        // comma is at depth 1 and stays inside B's argument.
        if (c == '<' || c == '(')
        {
            ++depth;
        }
        else if ((c == '>' || c == ')') && depth > 0)
        {
            --depth;
        }
        else if ((c == ',' || c == '>') && depth == 0)
        {
            if (start != open + 1)
            {
                text += ',';
            }
            last = WindowsForm(type.substr(start, i - start));
            text += last;
            start = i + 1;
            if (c == '>')
            {
                close = i;
                break;
            }
        }
    }
    // An empty argument list leaves last empty, so it is tested before back() is called.
    if (!last.empty() && last.back() == '>')
    {
        text += ' ';
    }
    text += '>';
    // What follows the closing bracket, such as a pointer mark or a nested name, is appended as it
    // stands.
    if (close + 1 < type.size())
    {
        text += type.substr(close + 1);
    }
    return text;
}

} // namespace

std::string MsvcTypeName(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    constexpr std::string_view anonymous = "(anonymous namespace)";
    // This must precede WindowsForm, which would take a name starting with "(" for a non-type
    // argument and return it without "class ".
    for (std::size_t at = name.find(anonymous); at != std::string::npos; at = name.find(anonymous, at))
    {
        name.replace(at, anonymous.size(), "`anonymous namespace'");
    }
    return WindowsForm(name);
}

} // namespace Vosk
