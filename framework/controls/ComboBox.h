// LComboBox: a drop-down control that shows the selected item's text and opens a list of items below or
// above itself. The items live in its child "listBox", which runs in hover-select mode: the row under the
// pointer is chosen while the button is held, and a release over a row activates it, so a press on the combo
// box, a drag onto a row and a release choose in one gesture. An optional child "textBox" lets the user type
// a text that is matched against the items; its notifications are sent on from the combo box.
#pragma once

#include "controls/ComboLooks.h"
#include "controls/DropDownControl.h"
#include "controls/WithOwnHandler.h"

#include <cstdint>

namespace Vosk
{

class LListBox;

class LComboBox : public LWithOwnHandler<LComboBox, LDropDownControl>, public ComboLooks
{
public:
    // The space kept free between an opened list and the window's top or bottom edge.
    static constexpr double WindowMargin = 5;

    LComboBox(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    VOSKRESULT ReleaseInternalReferences() override;

    // The list open, with its width and height above 0.
    bool IsDropDownShown() const override;
    // Opening tells NID_DROPDOWN_OPENING first, then places the list below or above the combo box within the
    // window, selects the item that shows the combo box's text and gives the list the focus; a left press
    // that opened it drags on in the list. E_FAIL without a list, else 0.
    HRESULT ShowDropDown(bool open) override;

    // Sets the text and selects the item that matches it (ignoring case unless matching is case-sensitive),
    // or nothing. 0 when the text changed, 1 when it was equal.
    std::int32_t SetText(const StringT<wchar_t, char>& text) override;
    // The press point is kept before the drop-down rule may open the list and hand it on.
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    // Down and Return open the closed list, Escape closes the open one: 0; any other key 1.
    std::int32_t OnKeyDown(const ConstRCPtr<LKeyParam>& key) override;
    // Escape, which the open list leaves, closes it; every other key goes no further.
    std::int32_t OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) override;
    // Finds the list (E_FAIL without it) and the optional text box, fills the list from the string table
    // and selects the initial item.
    std::int32_t Initialize() override;
    // INITIAL_SELECTED_INDEX besides the control's own parameters.
    std::int32_t ReadCreateParams() override;
    // Hides the list and gives it its default size limits: at least as wide as the combo box and one row
    // high. E_FAIL without a list.
    std::int32_t OnCreated() override;
    // The text itself while the look cuts it off.
    StringT<wchar_t, char> GetToolTipText() const override;

    // The list's SetItemCount answer; a selection at or past the new count is cleared, and an open list is
    // placed again. E_INVALIDARG for a negative count, E_FAIL without a list.
    virtual std::int32_t SetItemCount(std::int32_t count);
    // Selects the item alone and shows its text (also in the text box); NID_SELECTION_CHANGE when the
    // selected index changed. The selected index, -1 for none (a negative index or one past the end).
    virtual std::int32_t SelectItem(std::int32_t index);
    // Shows the look of the state. 0.
    virtual std::int32_t UpdateLook();

    // The item's position (E_FAIL without a list, E_INVALIDARG for a null object or an index past the end);
    // an item that shows the combo box's text while nothing is selected becomes the selection.
    std::int32_t InsertItem(std::int32_t index, const ConstRCPtr<LTaggableObject>& object);
    std::int32_t AddItem(const StringT<wchar_t, char>& text);
    // The item's object, null past the end or without a list.
    ConstRCPtr<LTaggableObject> GetItem(std::int32_t index) const;
    // Replaces an item's object; the shown text follows when the item is selected. The list's answer, or
    // E_INVALIDARG without a list, for an index outside the items or a null object.
    std::int32_t SetItem(std::int32_t index, const ConstRCPtr<LTaggableObject>& object);
    std::int32_t SetItem(std::int32_t index, const StringT<wchar_t, char>& text);

    std::int32_t GetSelectedIndex() const { return m_selectedIndex; }
    const RCPtr<LListBox>& GetList() const { return m_list; }
    // A typed text that matches no item becomes a new item.
    void SetAcceptNewEntries(bool accept) { m_acceptNewEntries = accept; }
    bool GetAcceptNewEntries() const { return m_acceptNewEntries; }
    // Texts match items exactly instead of ignoring case.
    void SetCaseSensitive(bool caseSensitive) { m_caseSensitive = caseSensitive; }
    bool IsCaseSensitive() const { return m_caseSensitive; }

protected:
    ~LComboBox() override;

    // The look of the state, 0 to 6, as UpdateLook shows it.
    std::int32_t GetStateLook() const;

private:
    std::int32_t OnListVisibilityChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                        const RCPtr<LNotification>& notification);
    std::int32_t OnItemActivated(const ConstRCPtr<LNotificationDistributor>& distributor,
                                 const RCPtr<LNotification>& notification);
    std::int32_t OnTextBoxValidated(const ConstRCPtr<LNotificationDistributor>& distributor,
                                    const RCPtr<LNotification>& notification);
    // NID_TEXTBOX_VALIDATING and NID_TEXTBOX_TEXT_CHANGE go on from the combo box as they came.
    std::int32_t ForwardTextBoxNotification(const ConstRCPtr<LNotificationDistributor>& distributor,
                                            const RCPtr<LNotification>& notification);
    std::int32_t OnTextBoxFocusChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                      const RCPtr<LNotification>& notification);
    RCPtr<LControl> GetTextBox() const { return FindChild(L"textBox"); }
    // Gives the list its height limit and places it below or above the combo box, then selects the item
    // that shows the combo box's text.
    void PlaceList();
    void SetSizeLimitsFromSkin();

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LComboBox>>& GetOwnHandler() const { return m_comboHandler; }

    ConstRCPtr<LNotificationHandler<LComboBox>> m_comboHandler;
    RCPtr<LListBox> m_list;
    std::int32_t m_selectedIndex = -1;
    std::int32_t m_initialSelectedIndex = 0;
    // The last left press, in the combo box's coordinates.
    DoublePoint m_pressPoint;
    bool m_acceptNewEntries = false;
    bool m_caseSensitive = false;
};

} // namespace Vosk
