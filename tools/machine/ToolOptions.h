// What a tool's command line comes to: its options, a request for the usage text, or a mistake to report.
#pragma once

#include <string>
#include <variant>

namespace tessel::machine
{

struct HelpRequested
{
};

struct OptionsError
{
    std::string message;
};

template <class Options> using ParsedToolOptions = std::variant<Options, HelpRequested, OptionsError>;

} // namespace tessel::machine
