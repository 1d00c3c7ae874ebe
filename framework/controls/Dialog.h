// LDialog: the top control of a dialog window. A dialog ends with a result: its subscribers hear
// NID_DIALOG_CLOSING first, with an LCancelArgs any of them may set to keep the dialog open; then the window
// is asked to close with the result, NID_DIALOG_CLOSED follows and the dialog's own closing step runs. The
// window's close box ends a dialog with result 2.
#pragma once

#include "controls/Control.h"

#include <cstdint>

namespace Vosk
{

class LDialog : public LControl
{
public:
    // The result of the close box.
    static constexpr std::int32_t CloseBoxResult = 2;

    LDialog(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // 0 once the window closes with the result at its next idle pass; 1 when a subscriber cancelled; E_FAIL
    // without a window to close (nothing closed).
    std::int32_t EndDialog(std::int32_t result);
    // The result the dialog was last ended with; 0 before.
    std::int32_t GetResult() const { return m_result; }

protected:
    ~LDialog() override = default;

    // The dialog's own closing step, after NID_DIALOG_CLOSED.
    virtual void OnDialogClosed() {}

private:
    std::int32_t m_result = 0;
};

} // namespace Vosk
