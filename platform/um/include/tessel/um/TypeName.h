// The name MSVC's type_info::name() gives a type ("class Vosk::A<class Vosk::B,256>"), for code built by GCC,
// whose type_info::name() is the mangled name. Code built by MSVC calls type_info::name() and does not
// include this header.
#pragma once

#include <string>
#include <typeinfo>

namespace tessel::um
{

std::string WindowsTypeName(const std::type_info& type);

} // namespace tessel::um
