// The foundation's process-wide objects, all in this one file so that C++ creates them in the order they are
// defined here, before the program's entry point, and destroys them in the reverse order at exit. The order
// matters at exit: the center manager goes before the queue lock its queues use, the notification pool before
// the name lock that guards it. The layers above keep theirs in files of their own; none of them needs one of
// these at exit, when the application has already released its notification state.
#include "foundation/CursorNames.h"
#include "foundation/Notification.h"
#include "foundation/NotificationDistributor.h"
#include "foundation/NotificationQueue.h"

namespace Vosk
{

Mutex NotificationNameLock;
NotificationFreeList NotificationPool;
Mutex NotificationQueueLock;
NotificationDistributorList ActiveNotificationDistributors;
RCPtr<LNotificationCenterManager> NotificationCenterManagerInstance;

const StringT<wchar_t, char> UI_CURSOR_APP_STARTING(L"UI_CURSOR_APP_STARTING");
const StringT<wchar_t, char> UI_CURSOR_ARROW(L"UI_CURSOR_ARROW");
const StringT<wchar_t, char> UI_CURSOR_IBEAM(L"UI_CURSOR_IBEAM");
const StringT<wchar_t, char> UI_CURSOR_WAIT(L"UI_CURSOR_WAIT");
const StringT<wchar_t, char> UI_CURSOR_CROSS(L"UI_CURSOR_CROSS");
const StringT<wchar_t, char> UI_CURSOR_UP_ARROW(L"UI_CURSOR_UP_ARROW");
const StringT<wchar_t, char> UI_CURSOR_SIZE_ALL(L"UI_CURSOR_SIZE_ALL");
const StringT<wchar_t, char> UI_CURSOR_SIZE_NWSE(L"UI_CURSOR_SIZE_NWSE");
const StringT<wchar_t, char> UI_CURSOR_SIZE_NESW(L"UI_CURSOR_SIZE_NESW");
const StringT<wchar_t, char> UI_CURSOR_SIZE_WE(L"UI_CURSOR_SIZE_WE");
const StringT<wchar_t, char> UI_CURSOR_SIZE_NS(L"UI_CURSOR_SIZE_NS");
const StringT<wchar_t, char> UI_CURSOR_HAND(L"UI_CURSOR_HAND");
const StringT<wchar_t, char> UI_CURSOR_HELP(L"UI_CURSOR_HELP");
const StringT<wchar_t, char> UI_CURSOR_NO_DROP(L"UI_CURSOR_NO_DROP");
const StringT<wchar_t, char> UI_CURSOR_DROP_MOVE(L"UI_CURSOR_DROP_MOVE");
const StringT<wchar_t, char> UI_CURSOR_DROP_COPY(L"UI_CURSOR_DROP_COPY");
const StringT<wchar_t, char> UI_CURSOR_SPLIT_V(L"UI_CURSOR_SPLIT_V");
const StringT<wchar_t, char> UI_CURSOR_SPLIT_H(L"UI_CURSOR_SPLIT_H");
const StringT<wchar_t, char> UI_CURSOR_ROTATE(L"UI_CURSOR_ROTATE");
const StringT<wchar_t, char> UI_CURSOR_MAG(L"UI_CURSOR_MAG");
const StringT<wchar_t, char> UI_CURSOR_MAG_PLUS(L"UI_CURSOR_MAG_PLUS");
const StringT<wchar_t, char> UI_CURSOR_MAG_MINUS(L"UI_CURSOR_MAG_MINUS");
const StringT<wchar_t, char> DefaultCursorName(L"UI_CURSOR_ARROW");

} // namespace Vosk
