// For the OpenGL back end's tests: an application whose framework string table holds the OpenGL error texts,
// whose clock the test sets, and whose renderer (the one fonts take their metrics from) the test chooses.
#pragma once

#include "app/TestApplication.h"

namespace Vosk
{

class GLTestApplication : public TestApplication
{
public:
    static RCPtr<GLTestApplication> Create()
    {
        const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
        factory->LoadStringTables(L"::NOT_THERE", L"::FRAMEWORK_STRINGS", 9);
        return RCPtr<GLTestApplication>(new GLTestApplication(factory));
    }

    std::uint32_t GetTimeMilliseconds() override { return now; }
    RCPtr<LRenderer> GetRenderer() const override { return renderer; }
    std::int32_t GetDefaultFont(StringT<wchar_t, char>& faceName, float& size, std::int32_t& style) override
    {
        faceName = defaultFace;
        size = 9.0f;
        style = 0;
        return 0;
    }

    std::uint32_t now = 0;
    RCPtr<LRenderer> renderer;
    StringT<wchar_t, char> defaultFace = L"DejaVu Sans";

protected:
    using TestApplication::TestApplication;
};

} // namespace Vosk
