/*
 * Ends a dialog in a fixed order in which a subscriber's cancel or a failed close request stops
 * the later steps.
 */
#include "controls/Dialog.h"

#include "app/RootWindow.h"

namespace Vosk
{

LDialog::LDialog(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LControl(parent, name, mostDerived)
{
}

std::int32_t LDialog::EndDialog(std::int32_t result)
{
    // A subscriber may drop the last outside reference.
    const RCPtr<LControl> self(this);
    // Stored before the subscribers run and kept if the closing is cancelled or fails, so
    // GetResult may report a result while the dialog is still open.
    m_result = result;
    const ConstRCPtr<LCancelArgs> closing = LCancelArgs::Create();
    // Subscribers write their cancel into this same object, which is read back below.
    Notify(LNotification::Create(L"NID_DIALOG_CLOSING",
                                 RCPtr<LRefCountedObject>(const_cast<LCancelArgs*>(closing.Get()))));
    if (closing->cancel != 0)
    {
        return 1;
    }
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    const VOSKRESULT closed = window ? window->RequestClose(result) : VOSK_E_FAIL;
    if (closed < 0)
    {
        return closed;
    }
    Notify(LNotification::Create(L"NID_DIALOG_CLOSED", RCPtr<LRefCountedObject>()));
    OnDialogClosed();
    return 0;
}

} // namespace Vosk
