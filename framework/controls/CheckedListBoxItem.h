// LCheckedListBoxItem: the row of a checked list: a list-box row with a "checkBox" button child. The list
// drives the check box's value, visibility and image from its items; the row itself keeps the check box out
// of the focus, lets it show the row's tooltip, and keeps the row looking hovered while the pointer is over
// the check box.
#pragma once

#include "controls/ListBoxItem.h"
#include "controls/WithOwnHandler.h"

namespace Vosk
{

class LBitmap;
class LButton;

class LCheckedListBoxItem : public LWithOwnHandler<LCheckedListBoxItem, LListBoxItem>
{
public:
    LCheckedListBoxItem(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    VOSKRESULT ReleaseInternalReferences() override;
    // Watches the check box's hover; the check box takes no focus and shows the row's tooltip.
    std::int32_t Initialize() override;

    // Gives the look at the index full weight alone: true when the row has that look. The flag is for
    // derived rows.
    virtual bool ShowItemLook(std::int32_t look, std::int32_t flag);

    // The "checkBox" child, or null.
    RCPtr<LButton> GetCheckBox() const;
    // Value 1 checked, 0 unchecked; a change notifies NID_VALUE_CHANGE from the check box.
    void SetCheckBoxValue(bool checked);
    void ShowCheckBox(bool show);
    // The image of every look of the check box (null removes it).
    void SetCheckBoxIcon(const ConstRCPtr<LBitmap>& icon);
    // The check box's look; 1 before the row is created.
    std::int32_t ShowCheckBoxLook(std::int32_t look, std::int32_t flag);

protected:
    ~LCheckedListBoxItem() override;

private:
    // Forced hover on while the pointer is over the check box, off at any other hover change.
    std::int32_t OnCheckBoxHover(const ConstRCPtr<LNotificationDistributor>& distributor,
                                 const RCPtr<LNotification>& notification);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LCheckedListBoxItem>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LCheckedListBoxItem>> m_handler;
};

} // namespace Vosk
