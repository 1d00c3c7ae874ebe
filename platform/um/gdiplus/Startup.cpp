// Starting and shutting down GDI+. The system library is started once and stays started for the life of the
// process: its own shutdown finalises fontconfig while the text renderer below it still holds fonts, which
// fontconfig answers with an abort. A program that starts and shuts down GDI+ more than once sees each start
// succeed, as on Windows.
#include "SystemGdiplus.h"

#include <mutex>

namespace Gdiplus
{

namespace system = tessel::gdiplus::system;

Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (token == nullptr || input == nullptr)
    {
        return InvalidParameter;
    }
    if (input->GdiplusVersion != 1)
    {
        return UnsupportedGdiplusVersion;
    }
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    return system::GdiplusStartup(token, input, output);
}

void WINAPI GdiplusShutdown(ULONG_PTR) {}

} // namespace Gdiplus
