// The cursor names with which windows and controls ask for a mouse cursor. The application's cursor lookup
// recognises several of them by the identity of the constant's buffer, so code passes a copy of the
// constant itself, never an equal text built at run time. Defined with the program's start-up objects.
#pragma once

#include "foundation/StringT.h"

namespace Vosk
{

extern const StringT<wchar_t, char> UI_CURSOR_APP_STARTING;
extern const StringT<wchar_t, char> UI_CURSOR_ARROW;
extern const StringT<wchar_t, char> UI_CURSOR_IBEAM;
extern const StringT<wchar_t, char> UI_CURSOR_WAIT;
extern const StringT<wchar_t, char> UI_CURSOR_CROSS;
extern const StringT<wchar_t, char> UI_CURSOR_UP_ARROW;
extern const StringT<wchar_t, char> UI_CURSOR_SIZE_ALL;
extern const StringT<wchar_t, char> UI_CURSOR_SIZE_NWSE;
extern const StringT<wchar_t, char> UI_CURSOR_SIZE_NESW;
extern const StringT<wchar_t, char> UI_CURSOR_SIZE_WE;
extern const StringT<wchar_t, char> UI_CURSOR_SIZE_NS;
extern const StringT<wchar_t, char> UI_CURSOR_HAND;
extern const StringT<wchar_t, char> UI_CURSOR_HELP;
extern const StringT<wchar_t, char> UI_CURSOR_NO_DROP;
extern const StringT<wchar_t, char> UI_CURSOR_DROP_MOVE;
extern const StringT<wchar_t, char> UI_CURSOR_DROP_COPY;
extern const StringT<wchar_t, char> UI_CURSOR_SPLIT_V;
extern const StringT<wchar_t, char> UI_CURSOR_SPLIT_H;
extern const StringT<wchar_t, char> UI_CURSOR_ROTATE;
extern const StringT<wchar_t, char> UI_CURSOR_MAG;
extern const StringT<wchar_t, char> UI_CURSOR_MAG_PLUS;
extern const StringT<wchar_t, char> UI_CURSOR_MAG_MINUS;
// "UI_CURSOR_ARROW" again, in a buffer of its own: the cursor of a window or control that names none.
extern const StringT<wchar_t, char> DefaultCursorName;

} // namespace Vosk
