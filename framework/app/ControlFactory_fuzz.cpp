// Feeds arbitrary bytes to the skin reader of a factory.
#include "app/ControlFactory.h"

#include <cstddef>
#include <cstdint>

// Each input gets a factory of its own, one parse and one font query; the result codes of both are
// ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A length of 0 would make ParseXML look for a terminator, which these bytes need not have;
    // the upper bound keeps the cast to int32_t in range.
    if (size == 0 || size > 1 << 20)
    {
        return 0;
    }
    using namespace Vosk;
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
    factory->ParseXML(reinterpret_cast<const char*>(data), static_cast<std::int32_t>(size));
    WString name;
    float fontSize = 0;
    std::int32_t style = 0;
    factory->GetSkinFont(name, fontSize, style);
    return 0;
}
