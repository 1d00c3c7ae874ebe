// The name MSVC's type_info::name() gives a type ("class Vosk::A<class Vosk::B,256>"), for the framework
// built by GCC, whose type_info::name() is the mangled name.
#pragma once

#include <string>
#include <typeinfo>

namespace Vosk
{

std::string MsvcTypeName(const std::type_info& type);

} // namespace Vosk
