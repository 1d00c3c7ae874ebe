// The framework's own control classes under their "Framework." names, in the order the application registers
// them at start-up. Several names share one class; each class has one create function. A class joins the
// table, at its place, once the class exists.
#pragma once

#include "app/SkinDescriptors.h"

#include <cstdint>
#include <span>

namespace Vosk
{

class LControlFactory;

struct FrameworkControlClass
{
    const wchar_t* name;
    ControlCreateFunction createFunction;
    // The line number that a failed registration's text carries.
    std::int32_t line;
};

std::span<const FrameworkControlClass> GetFrameworkControlClasses();

} // namespace Vosk
