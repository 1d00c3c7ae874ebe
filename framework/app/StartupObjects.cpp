// The process-wide objects of the framework's application layer, created in the order they are defined here
// before the program's entry point (after the foundation's) and destroyed in the reverse order at exit.
#include "app/Bitmap.h"
#include "app/DebugLog.h"
#include "app/Font.h"
#include "app/FrameworkApp.h"
#include "app/KeyNames.h"
#include "render/RectRegion.h"

namespace Vosk
{

const StringT<wchar_t, char> MainNotificationCenterName(L"application");
DebugLog DebugLogInstance;
RectRegionNodePool RegionNodePool;
RCPtrArray<LFont> FontCache;
std::map<StringT<wchar_t, char>, ConstRCPtr<LBitmap>> BitmapCache;
std::map<StringT<wchar_t, char>, std::int32_t> KeyNameTable;
std::map<std::int32_t, StringT<wchar_t, char>> KeyDisplayNameTable;

} // namespace Vosk
