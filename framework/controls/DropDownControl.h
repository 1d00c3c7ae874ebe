// LDropDownControl: the base of the controls that show a part of themselves only on demand (combo boxes open
// a list, the combo slider a panel, the combo menu a popup). It owns the rules they share: a left press opens
// the drop-down, a press while it is open closes it without opening it again, and losing the focus closes it.
// How and where the part opens is the derived class's.
#pragma once

#include "controls/Control.h"
#include "controls/WithOwnHandler.h"

#include <cstdint>

namespace Vosk
{

class LDropDownControl : public LWithOwnHandler<LDropDownControl, LControl>
{
public:
    // True while the drop-down part is open.
    virtual bool IsDropDownShown() const = 0;
    // Opens (true) or closes (false) the drop-down part.
    virtual HRESULT ShowDropDown(bool open) = 0;

    // Listens to its own presses.
    std::int32_t Initialize() override;
    // A press reaches the control's focus first: an open drop-down closes here and remembers that the press
    // closed it; finding it closed forgets any press that closed it before.
    HRESULT SetFocus(bool first) override;
    // The left press opens the drop-down unless the same press closed it.
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    bool OnFocusLost() override;

protected:
    LDropDownControl(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);
    ~LDropDownControl() override;

private:
    std::int32_t OnMouseDownNotification(const ConstRCPtr<LNotificationDistributor>& distributor,
                                         const RCPtr<LNotification>& notification);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LDropDownControl>>& GetOwnHandler() const
    {
        return m_dropDownHandler;
    }

    ConstRCPtr<LNotificationHandler<LDropDownControl>> m_dropDownHandler;
    bool m_closedOnPress = false;
    bool m_suppressOpen = false;
};

} // namespace Vosk
