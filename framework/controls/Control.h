// LControl: the base of every control: its object model and lifecycle, its child list and the control tree.
// It keeps one conditions parameter for its lifetime and updates it in place at each change of its condition
// bits, so a handler that keeps the parameter sees later changes; the changes go to the control's subscribers
// through its own distributor.
#pragma once

#include "app/Font.h"
#include "app/KeyBindingMap.h"
#include "app/SkinDescriptors.h"
#include "controls/MenuDescriptor.h"
#include "controls/UITarget.h"
#include "foundation/Array.h"
#include "foundation/Geometry.h"
#include "foundation/NotificationDistributor.h"
#include "foundation/NotificationHandler.h"
#include "foundation/NotificationParams.h"
#include "foundation/RCPtrArray.h"
#include "foundation/TaggableObject.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace Vosk
{

// The condition bits of a control.
inline constexpr std::uint32_t ConditionHasFocus = 0x1;
inline constexpr std::uint32_t ConditionContainsFocus = 0x2;
inline constexpr std::uint32_t ConditionHover = 0x4;
inline constexpr std::uint32_t ConditionCapture = 0x8;
inline constexpr std::uint32_t ConditionLeftPressed = 0x10;
inline constexpr std::uint32_t ConditionMiddlePressed = 0x20;
inline constexpr std::uint32_t ConditionRightPressed = 0x40;
inline constexpr std::uint32_t ConditionLeftDrag = 0x80;
inline constexpr std::uint32_t ConditionMiddleDrag = 0x100;
inline constexpr std::uint32_t ConditionRightDrag = 0x200;
inline constexpr std::uint32_t ConditionEnabled = 0x400;
inline constexpr std::uint32_t ConditionVisible = 0x800;
inline constexpr std::uint32_t ConditionHoverShown = 0x1000;

class LControlDescriptor;
class LFrameworkApp;
class LLayoutDescriptor;
class LBitmap;
class LLook;
class LMenuItemUpdater;
class LPopupMenu;
class LVisualPart;
class LRenderer;
class LRootWindow;
class LStringTable;
class RectRegion;

// The base of every control. A control is at once a notification client (it subscribes to other objects), a
// distributor (others subscribe to it) and a taggable object, with one reference count. Controls come only
// from the control factory, through the create function of their class (CreateFunction), which runs the fixed
// sequence: constructor, ApplyDescriptor, CreateChildControls, Initialize, OnCreated, created flag. A parent
// owns its children; a child's link to its parent is one of the parent's internal references, so a tree frees
// itself when its last outside reference goes.
class LControl : public virtual LNotificationClient,
                 public virtual LNotificationDistributor,
                 public virtual LTaggableObject,
                 public UITarget
{
public:
    // The control's children in insertion order (order 0), drawing order (order 1: clipped before unclipped,
    // fewer docked axes first, then Z_Order) and tab order (order 2: TabStop), the last two sorted when read
    // after a change. Ties keep insertion order.
    class ChildControlList
    {
    public:
        static constexpr std::int32_t InsertionOrder = 0;
        static constexpr std::int32_t ZOrder = 1;
        static constexpr std::int32_t TabOrder = 2;

        explicit ChildControlList(LControl& owner) : m_owner(owner) {}
        ChildControlList(const ChildControlList&) = delete;
        ChildControlList& operator=(const ChildControlList&) = delete;

        std::int32_t GetCount() const { return m_children.GetCount(); }
        // Throws a runtime error for an index not below the count or an unknown order.
        RCPtr<LControl> GetAt(std::uint32_t index, std::int32_t order);
        RCPtr<LControl> GetAt(std::uint32_t index, std::int32_t order) const;
        // E_INVALIDARG for null; E_FAIL when the control or a child of its name is there already; else 0.
        // Takes a plain pointer: a control still being constructed has no reference yet, and a refusal must
        // not free it.
        VOSKRESULT Add(LControl* child);
        // The child's former index, or -1.
        std::int32_t Remove(const RCPtr<LControl>& child);
        // Gives the child a new name and makes the later siblings' position and size references follow it:
        // 0; 1 for the child's own name; E_FAIL when a child bears the name, E_INVALIDARG when the child is
        // not in the list (nothing renamed).
        VOSKRESULT Rename(const RCPtr<LControl>& child, const StringT<wchar_t, char>& name);
        // 1 when the list was empty, else 0 once every child is removed (last first).
        std::int32_t Clear();
        std::int32_t Resort() const;
        // Something the orders depend on changed.
        void MarkChanged() { ++m_changeCount; }

    private:
        // The orders are a cache: sorting them leaves the list as it is.
        RCPtr<LControl> At(std::uint32_t index, std::int32_t order, int badIndexLine, int badOrderLine) const;
        void SortIfChanged() const;

        RCPtrArray<LControl> m_children;
        mutable Array<std::uint32_t> m_tabOrder;
        mutable Array<std::uint32_t> m_zOrder;
        std::int32_t m_changeCount = 1;
        mutable std::int32_t m_sortedAtCount = 0;
        LControl& m_owner;
    };

    // The create function of class K, as the control factory registers it.
    template <class K>
    static RCPtr<LControl>& CreateFunction(RCPtr<LControl>& result, const RCPtr<LControl>& parent,
                                           const RCPtr<LControlDescriptor>& descriptor);

    // Receives through the handler, and only once the control is created.
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override;
    // Drops the (source, name) binding of the handler, then unregisters from the source.
    virtual VOSKRESULT RemoveNotificationHandler(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                 const wchar_t* name);
    // Cuts the distributor's clients, the children and the subscriptions.
    VOSKRESULT ReleaseInternalReferences() override;

    // 1 when it is the parent already; the new parent's refusal; else 0. The control leaves its old parent
    // first.
    std::int32_t SetParent(const RCPtr<LControl>& parent);
    // E_FAIL for a control with a parent; otherwise the top control's root window (may be null).
    std::int32_t SetRootWindow(const RCPtr<LRootWindow>& rootWindow);
    // The root window of the tree's top control.
    const RCPtr<LRootWindow>& GetRootWindowRef() const;
    RCPtr<LControl> GetTopControl();
    const RCPtr<LControl>& GetParent() const { return m_parent; }
    const StringT<wchar_t, char>& GetName() const { return m_name; }
    const RCPtr<LControlDescriptor>& GetDescriptor() const { return m_descriptor; }
    const RCPtr<LLayoutDescriptor>& GetLayoutDescriptor() const { return m_layout; }
    bool IsCreated() const { return m_created; }
    const DoubleRect& GetBounds() const { return m_bounds; }
    const RCPtr<LFrameworkApp>& GetApplication() const { return m_application; }
    virtual RCPtr<LStringTable> GetStringTable() const { return m_stringTable; }
    // The table's text for the key; empty without one.
    StringT<wchar_t, char> GetStringTableText(const wchar_t* key) const;
    // The tooltip the control shows: its string table's "TOOLTIP" text.
    virtual StringT<wchar_t, char> GetToolTipText() const { return m_toolTipText; }
    // The tooltip body of the controls that show a text (labels, buttons, list rows, combo boxes): the text
    // itself while the active look cuts it off, else the "TOOLTIP" text.
    StringT<wchar_t, char> GetClippedTextToolTip() const { return IsTextClipped() ? m_text : m_toolTipText; }

    // The number of descendants whose ClipToParent is false.
    std::int32_t GetUnclippedCount() const { return m_unclippedCount; }
    void IncrementAncestorCounter();
    void DecrementAncestorCounter();
    // The new value.
    virtual bool SetClipToParent(bool clip);

    ChildControlList& GetChildren() { return m_children; }
    const ChildControlList& GetChildren() const { return m_children; }
    // E_FAIL for a null child or descriptor; else the child's SetParent result, the descriptor applied to it
    // when that joined it.
    virtual std::int32_t AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor);
    // Hides the child and queues it for removal at the next idle pass; E_INVALIDARG when it is not a child.
    std::int32_t RemoveChild(const RCPtr<LControl>& child);
    std::int32_t ProcessPendingRemovals();
    std::int32_t GetPendingRemovalCount() const { return m_pendingRemovals.GetCount(); }
    // The last direct child of the name, or null.
    RCPtr<LControl> FindChild(const StringT<wchar_t, char>& name) const;
    // The child's index in the order (insertion, drawing or tab order), or -1.
    std::int32_t IndexOfChild(const RCPtr<LControl>& child, std::int32_t order) const;
    // Every descendant in pre-order; their number.
    std::int32_t GetDescendants(RCPtrArray<LControl>& descendants) const;
    // Visible with a non-empty area; with ancestors 1, every ancestor too.
    bool IsDisplayed(std::int32_t withAncestors) const;
    // Takes the control out of service: hidden, clipped, detached from its parent or root window.
    virtual std::int32_t Destroy();

    // The steps of the create sequence.
    virtual std::int32_t ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor);
    // Creates the descriptor's sub-controls that are not deferred (DEFER_CREATE "true").
    virtual std::int32_t CreateChildControls(const RCPtr<LControlDescriptor>& descriptor);
    virtual std::int32_t Initialize();
    virtual std::int32_t OnCreated() { return 0; }
    // Called for the top control when it gets its root window, then for every child, last first.
    virtual void OnAttachedToRoot();
    virtual void OnChildRemoved(const RCPtr<LControl>& /*child*/, std::int32_t /*formerIndex*/) {}

    // Text and font. SetText answers 0 when the text changed, 1 when it was equal; SetTextInternal true when
    // it changed, laying the control out again (relayout) when the text can change its size.
    const StringT<wchar_t, char>& GetText() const { return m_text; }
    virtual std::int32_t SetText(const StringT<wchar_t, char>& text);
    bool SetTextInternal(const StringT<wchar_t, char>& text, bool relayout);
    const ConstRCPtr<LFont>& GetFont() const { return m_font; }
    // E_INVALIDARG for null, 1 when it equals the current font (same face, size and style), else 0 once the
    // children resolved their fonts again and the control was laid out.
    virtual std::int32_t SetFont(const ConstRCPtr<LFont>& font);
    // Empty face, size 0 or below and style -1 take the base font's (the parent's when the font inherits from
    // the parent, else the application's default font); a relative size multiplies the base size. E_FAIL
    // without a base font, else SetFont's answer.
    std::int32_t SetFontSpec(const StringT<wchar_t, char>& face, float size, std::int32_t style,
                             bool sizeIsRelative);
    // Takes the inherited parts of the font from the parent again. 0.
    std::int32_t ResolveFont();
    virtual void OnFontChanged() {}
    // The layout descriptor's IsVisible; a hidden control hands a focus inside it to its parent. Answers
    // IsDisplayed(1).
    virtual bool SetVisible(bool visible);
    virtual void SetEnabled(bool enabled);
    // Offered the window rectangle of a top control that re-applies its descriptor: 1 moves the window to the
    // rectangle left there.
    virtual std::int32_t OnBoundsChanging(DoubleRect& /*rect*/) { return 0; }

    // Looks, one per look-list entry (null for an empty one), each with a weight from 0 to 1; a look is
    // active when it is there and its weight is above 0, and the first active one is the active look.
    std::int32_t AddLook(const RCPtr<LLook>& look);
    std::int32_t GetLookCount() const { return m_looks.GetCount(); }
    // The look at the index; outside the looks the active one, else the first there is, else null.
    RCPtr<LLook> GetLook(std::int32_t index) const;
    std::int32_t GetActiveLookIndex() const;
    float GetLookWeight(std::int32_t index) const;
    // E_INVALIDARG for a bad index; a weight outside 0..1 is ignored. Exclusive: every other weight 0.
    std::int32_t SetLookWeight(std::int32_t index, float weight, bool exclusive);
    std::int32_t ShowLook(std::int32_t index) { return SetLookWeight(index, 1.0f, true); }
    // The look of the index draws only inside the region (window of the look's coordinates); E_INVALIDARG
    // without a look.
    std::int32_t SetLookRegion(std::int32_t index, const RectRegion& region);
    void ClearLookRegion(std::int32_t index);
    void ClearLookRegions();
    // Look a draws where look b does not: E_INVALIDARG unless both exist.
    std::int32_t CombineLookRegions(std::int32_t a, std::int32_t b);
    // A bitmap drawn over the client part of the look, or in its place: E_FAIL without a look; 1 when a null
    // bitmap removes no overlay; else 0.
    std::int32_t SetLookProperty(const ConstRCPtr<LBitmap>& bitmap, std::int32_t resizeType,
                                 std::int32_t lookIndex, bool replacesClient);
    // The part that colours the look's label: E_FAIL without a look, E_INVALIDARG for a null part.
    std::int32_t SetLookReference(const ConstRCPtr<LVisualPart>& part, std::int32_t lookIndex);
    // Multiplies the alpha of everything the control draws.
    float GetOpacity() const { return m_opacity; }
    void SetOpacity(float opacity);
    // The looks' labels move with the scrolled content (text boxes).
    void SetTextScrollsWithContent(bool scrolls) { m_textScrollsWithContent = scrolls; }

    // Drawing. Draw draws the control and its descendants that clip to their parents, each in its own
    // coordinates and clip, into the dirty region (window coordinates), and appends the shown descendants
    // that do not clip to `collected` for the root window to draw above everything: a control that clips is
    // drawn only in the normal pass, one that does not only in the unclipped pass (E_INVALIDARG otherwise).
    virtual HRESULT Draw(const RCPtr<LRenderer>& renderer, const RectRegion& region,
                         RCPtrArray<LControl>& collected, bool unclippedPass);
    // Called once per dirty rectangle, clipped to it: over the looks' parts, and over everything.
    virtual HRESULT DrawOverlay(const RCPtr<LRenderer>& /*renderer*/) { return 0; }
    virtual HRESULT DrawForeground(const RCPtr<LRenderer>& /*renderer*/) { return 0; }
    // No active look shows a colour with a non-zero alpha at the point (the control's coordinates).
    virtual bool IsTransparentAt(const LongPoint& point) const;
    // The look's packed colour at the point; 0x00FFFFFF (no colour) without the look.
    virtual std::uint32_t& GetColorAtPoint(std::uint32_t& color, const LongPoint& point,
                                           std::int32_t lookIndex) const;

    // Invalidation: a rectangle in the control's coordinates becomes dirty in its window. Controls that do
    // not clip to their parent are invalidated on their own.
    void InvalidateLocalRect(const DoubleRect& rect, bool clipToParents);
    void InvalidateRect(const DoubleRect& windowRect, bool clipToParents, const DoubleRect& clipRect);
    DoublePoint GetWindowPosition() const;
    // Appends the controls of the subtree that do not clip to their parent (shown only: skipping hidden
    // branches; include self: the control itself may be one); the number appended.
    std::int32_t CollectUnclippedControls(RCPtrArray<LControl>& list, bool shownOnly, bool includeSelf);
    void InvalidateUnclippedParts();

    // Layout. UpdateLayout computes the rectangle from the layout descriptor against the parent (a top
    // control: against the work area and its window) and applies it: 0 changed, 1 unchanged, E_FAIL without
    // a layout descriptor or a window to lay a top control out in. Virtual, so that a control can correct
    // what its place depends on once it is laid out (splitters).
    virtual std::int32_t UpdateLayout();
    // 1 when equal; else 0 once the children (on a size change), the later siblings and the parent or the
    // window have followed.
    std::int32_t SetBounds(const DoublePoint& position, const DoublePoint& size);
    // The layout steps, always in this order. ComputeLayoutRect: the rectangle from the placement specs, in
    // whole pixels (a top control has no parent and gets the work area, its window's client size and the
    // pointer, in client coordinates); 0, or E_INVALIDARG without a layout. ApplyMinimumSize: the minimum
    // sizes, with a text that widens or heightens the control ("Expand") and bounds tied to a child or to
    // the box of the children. ApplyMaximumSize: the maximum sizes, applied last so that they win. Each size
    // step answers 1 when it changed the rectangle, else 0, and E_FAIL when an axis's anchor cannot honour a
    // bound (that axis stays as it was, the other is still processed).
    virtual std::int32_t ComputeLayoutRect(const LLayoutDescriptor* layout, const LControl* parent,
                                           const DoubleRect& reference, const DoubleRect& clientSize,
                                           const DoublePoint& point, DoubleRect& out) const;
    std::int32_t ApplyMinimumSize(DoublePoint& position, DoublePoint& size) const;
    std::int32_t ApplyMaximumSize(DoublePoint& position, DoublePoint& size) const;
    // The rectangle this control takes as the top control of the window at that client size: the layout
    // steps against the screen's work area, the client size and the pointer, in whole pixels. E_INVALIDARG
    // without a layout descriptor.
    std::int32_t ComputeTopControlRect(LRootWindow& window, const LongPoint& clientSize,
                                       DoubleRect& out) const;
    // True when the active look's text is wider or taller than its text rectangle.
    bool IsTextClipped() const;
    // Docked controls follow their parent's scroll offset. 0.
    virtual std::int32_t OnParentLayoutChanged(const DoublePoint& oldOffset, const DoublePoint& newOffset);
    // Lays the control out again unless its layout is suspended. 0.
    virtual std::int32_t OnChildLayoutChanged(const RCPtr<LControl>& child);
    virtual void UpdateClientRect();
    virtual void OnSizeChanged();
    virtual void ScrollClientArea(const DoublePoint& /*oldOffset*/, const DoublePoint& /*newOffset*/) {}
    virtual void IsChildInClientArea(const RCPtr<LControl>& /*child*/) {}
    bool IsLayoutSuspended() const { return m_layoutSuspended; }
    // The size the control takes sized to its content on each axis.
    DoublePoint GetPreferredSize();
    // Per axis the maximum's Abs, 0 when the maximum is bound to a control.
    virtual DoublePoint GetMaxSize() const;
    // Rounded to whole pixels; answers the stored offset.
    virtual DoublePoint SetScrollOffset(const DoublePoint& offset);
    const DoublePoint& GetScrollOffset() const { return m_scrollOffset; }
    virtual DoubleRect GetMaxScrollOffset() const;
    virtual DoubleRect GetClientSize() const;
    virtual DoubleRect GetClientBounds() const;
    DoubleRect GetPartClientRect(std::int32_t lookIndex) const;
    DoubleRect GetVisibleContentRect() const;
    DoublePoint GetRootPosition() const;
    DoublePoint GetPositionInParent() const;
    // The union of the children docked on neither axis, in whole pixels; without one (2^31 - 1, 2^31 - 1,
    // 1, 1).
    DoubleRect GetChildrenBounds() const;
    // Store the values (E_INVALIDARG axes store nothing), lay the control out and answer true when the stored
    // values differ from the given ones.
    bool SetPlacement(std::int32_t axis, const PositionSpec& position, const SizeSpec& size);
    bool SetPlacementXY(const PositionSpec& xPosition, const SizeSpec& xSize, const PositionSpec& yPosition,
                        const SizeSpec& ySize);
    bool SetSizeLimits(std::int32_t axis, const SizeLimit& minimum, const SizeLimit& maximum);

    // Edit commands (operation codes 0 delete, 1 cut, 2 copy, 3 paste). A control that performs them itself
    // answers true to IsCommandTarget and overrides CanPerformEdit and PerformEdit.
    virtual bool IsCommandTarget() const { return false; }
    // This control when it is a command target, else its parent's target; null at the top.
    virtual RCPtr<LControl> GetCommandTarget();
    virtual bool CanPerformEdit(std::int32_t /*operation*/) const { return false; }
    // Throws a logic error: only a control that can perform edits is asked.
    virtual std::int32_t PerformEdit(std::int32_t operation);

    // Menus. A menu asks the control behind its updater for the state of each command item before it shows:
    // 0 when the control answered (it may change the state), 1 when it leaves the item as it is.
    virtual std::int32_t QueryCommandState(const RCPtr<LMenuDescriptor>& menu, std::int32_t index,
                                           const StringT<wchar_t, char>& command, MenuItemState& state);
    // The menu a right click shows (null: none).
    virtual RCPtr<LMenuDescriptor>& GetContextMenuRef() { return m_contextMenu; }
    // The popup has its menu and is about to open.
    virtual void OnContextMenuCreated(const RCPtr<LPopupMenu>& /*popup*/) {}
    // Replaces the context menu (null removes it); the commands of the old menu are unbound and those of
    // the new one bound. 0.
    std::int32_t SetContextMenu(const RCPtr<LMenuDescriptor>& menu);
    // Opens the menu in a "contextMenu" popup of the skin, created as the control's child, at the pointer.
    // 0, also when the skin has no such popup.
    std::int32_t ShowContextMenu(const RCPtr<LMenuDescriptor>& menu);
    // Binds (or unbinds) the commands of the menu at every depth that the window's or the application's hot
    // keys bind, so that choosing one in the menu does what its key does: 0, E_INVALIDARG for null.
    std::int32_t BindMenuCommands(const RCPtr<LMenuDescriptor>& menu, bool bind);
    // The handler bound menu commands reach: the command goes, without parameter, to the receiver of the hot
    // keys that bind it (the window's before the application's). 1.
    std::int32_t ForwardMenuCommand(const ConstRCPtr<LNotificationDistributor>& distributor,
                                    const RCPtr<LNotification>& notification);
    // The updater through which menus reach this control, made on first use.
    const RCPtr<LMenuItemUpdater>& GetMenuHandlerRef();
    // The menus of the string table's "CONTEXT_MENU" entries: those of "CONTEXT_MENU." as one menu, else one
    // menu per group before the first "." in the groups' order. 1.
    std::int32_t BuildMenuFromParam(RCPtrArray<LMenuDescriptor>& menus) const;

    // The condition word of the control's flags: focus, hover, press and drag bits, enabled (0x400) and
    // visible (0x800) with the ancestors, and hover shown (0x1000, also when hover is forced).
    std::uint32_t GetConditions() const;
    // Re-evaluates the condition word; when it changed, shifts it into the conditions parameter, calls
    // OnConditionsChanged and sends NID_CONDITION_CHANGE and each changed group's notification. A change of
    // the enabled or visible bit re-evaluates every child (last first).
    void UpdateConditions();
    // Subclasses choose their looks here.
    virtual void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& /*parameter*/) {}
    const ConstRCPtr<LConditionsParam>& GetConditionsParam() const { return m_conditions; }
    // Shows the control as hovered without the pointer over it (list rows).
    void SetForcedHover(bool forced);
    // The layout descriptor's enabled flag; with ancestors 1 every ancestor's too.
    bool IsEnabled(std::int32_t withAncestors) const;
    // Shows the control's cursor in its root window, or the application's default cursor when it has none.
    void ApplyCursor();

    // The normalised value, 0 to 1. SetValue clamps it and, when it changed, calls OnValueChanged and sends
    // NID_VALUE_CHANGE with the normalised and the mapped value; it answers the stored value.
    virtual double SetValue(double value);
    virtual void OnValueChanged() {}
    double GetValue() const { return m_value; }
    // Taper 0 linear (any bounds), 1 logarithmic (both bounds above 0): 0, or E_INVALIDARG changing nothing.
    virtual std::int32_t SetValueRange(double minimum, double maximum, std::int32_t taper);
    double NormalizedToValue(double position) const;
    double ValueToNormalized(double value) const;

    bool IsNotFocusable() const { return m_notFocusable; }
    bool WantsTab() const { return m_wantsTab; }
    bool UsesParentToolTip() const { return m_useParentToolTip; }
    // The control shows its parent's tooltip (parts of a control that stand for the whole).
    void SetUseParentToolTip(bool use) { m_useParentToolTip = use; }
    // INITIAL_VALUE, NOT_FOCUSABLE, USE_PARENT_TOOLTIP and WANTS_TAB of the descriptor's create parameters.
    // Subclasses that read their own call this first. 0.
    virtual std::int32_t ReadCreateParams();

    // The local "LHK" key bindings, offered the keys that a focused sibling left.
    KeyCode GetLocalKeyCode(const wchar_t* name) const { return m_localKeys.GetFirstKeyCode(name); }
    bool HasLocalKeyBinding(const wchar_t* name) const { return m_localKeys.HasNotification(name); }

    // Pointer input, as the root window hands it (UITarget). Answers: 0 handled, 1 not handled; the down
    // and up operations answer E_INVALIDARG for a null parameter or a button other than 1, 2 and 4. A press
    // holds the window's pointer capture from OnDragStart to OnDragEnd; a release over the control that
    // did not become a drag action clicks.
    std::int32_t OnMouseEnter() override;
    std::int32_t OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& parameter) override;
    std::int32_t OnMouseDown(const ConstRCPtr<LMouseButtonParam>& parameter) override;
    std::int32_t OnMouseUp(const ConstRCPtr<LMouseButtonParam>& parameter) override;
    std::int32_t OnMouseLeave() override;
    // 1 when the control refuses the press: hidden, disabled, pressed already, or the button is not down.
    std::int32_t OnDragStart(std::int32_t button, std::int32_t x, std::int32_t y) override;
    // The root window's answer, or 1 when no press was in progress.
    std::int32_t OnDragEnd() override;
    std::int32_t OnKey(const ConstRCPtr<LKeyParam>& key) override;
    // Both wheels route through RouteMouseWheel.
    std::int32_t OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& parameter) override;
    std::int32_t OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& parameter) override;
    std::int32_t OnUpdateLayout(const LongPoint& size) override;
    bool CanReleaseFocus() override { return true; }
    bool OnFocusLost() override;

    // Offers the wheel event to the control, then to its parents, or, from a control that floats, to the
    // control under the point: the answer of the control that took it, 1 when none did, -1 for null.
    std::int32_t RouteMouseWheel(const ConstRCPtr<LMouseWheelParam>& parameter);
    virtual std::int32_t OnVerticalWheel(const ConstRCPtr<LMouseWheelParam>& /*parameter*/) { return 1; }
    virtual std::int32_t OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& /*parameter*/) { return 1; }
    // Hooks of the pointer events, empty here.
    virtual void OnLeftButtonDown(const ConstRCPtr<LMouseButtonParam>& /*parameter*/) {}
    virtual void OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>& /*parameter*/) {}
    virtual void OnMiddleButtonDown(const ConstRCPtr<LMouseButtonParam>& /*parameter*/) {}
    virtual void OnMiddleButtonUp(const ConstRCPtr<LMouseButtonParam>& /*parameter*/) {}
    virtual void OnRightButtonDown(const ConstRCPtr<LMouseButtonParam>& /*parameter*/) {}
    virtual void OnRightButtonUp(const ConstRCPtr<LMouseButtonParam>& /*parameter*/) {}
    virtual void OnPointerMove(const ConstRCPtr<LPointWithModifiersParam>& /*parameter*/) {}
    virtual void BeforeLeftClick(const ConstRCPtr<LMouseButtonParam>& /*parameter*/) {}
    virtual void BeforeMiddleClick(const ConstRCPtr<LMouseButtonParam>& /*parameter*/) {}
    virtual void BeforeRightClick(const ConstRCPtr<LMouseButtonParam>& /*parameter*/) {}
    // The click of the parameter's button: its hook, then NID_LEFT_CLICK, NID_MIDDLE_CLICK or
    // NID_RIGHT_CLICK to the subscribers; 0, or E_INVALIDARG for null or another button.
    virtual HRESULT OnClick(const ConstRCPtr<LMouseButtonParam>& parameter);
    virtual HRESULT OnLeftClick(const ConstRCPtr<LMouseButtonParam>& parameter);
    virtual HRESULT OnMiddleClick(const ConstRCPtr<LMouseButtonParam>& parameter);
    virtual HRESULT OnRightClick(const ConstRCPtr<LMouseButtonParam>& parameter);

    // Hit testing. The control under the point (this control's coordinates; null for none), the topmost
    // first: floating controls compete by layer (layer in: the best so far), the others only where they are
    // reachable, that is inside their parents' client parts. Transparent parts, hidden controls and controls
    // being dragged are not hit; disabled ones are, and refuse the events themselves.
    virtual RCPtr<LControl> HitTest(const LongPoint& point, bool reachable, LongPoint& localPoint,
                                    std::int32_t& layer);
    // The point (this control's coordinates) lies in the control's rectangle.
    virtual bool ContainsPoint(const LongPoint& point) const;
    // The largest Z_Order of the control and its ancestors that do not clip to their parents; INT_MIN when
    // all clip.
    std::int32_t GetHitLayer() const;
    // A point in the other control's coordinates into this control's.
    void ConvertPointFrom(const LControl& other, DoublePoint& point) const;
    // Hidden from hit testing while it is moved or a wheel event looks past it.
    void SetBeingDragged(bool dragged) { m_beingDragged = dragged; }
    bool IsBeingDragged() const { return m_beingDragged; }
    // The pointer's cursor over the control (none: the application's); shown at once when it is over it.
    void SetCursor(HCURSOR cursor);
    HCURSOR GetCursor() const { return m_cursor; }
    // The distance in pixels a press must move before it drags: E_INVALIDARG when negative.
    std::int32_t SetDragThreshold(std::int32_t pixels);
    std::int32_t GetDragThreshold() const { return m_dragThreshold; }
    // What a left drag does: 0 nothing; 1 carries the control over others (drag and drop); 2 moves it inside
    // the drag bounds, 3 as 2 scrolling the parent near its edges (flags 1 horizontally, 2 vertically); 4
    // resizes it by the edges of the flags (4 right, 8 left, 0x20 bottom, 0x10 top), 5 as 4 scrolling the
    // parent; 6 and above scroll its own content (flags 1, 2 or 3), continuing after a flick. 0.
    virtual std::int32_t SetDragAction(std::int32_t action, std::int32_t flags);
    std::int32_t GetDragAction() const { return m_dragAction; }
    std::int32_t GetDragFlags() const { return m_dragFlags; }
    // The drag action's steps: it begins when the left drag begins, follows each move and each auto-scroll
    // step, and ends with the drag.
    virtual void BeginDragAction();
    // Moves the press point by the step taken and snapshots again, for subclasses that apply steps
    // themselves.
    virtual void CommitDragDelta();
    virtual void PerformDragAction(const ConstRCPtr<LPointWithModifiersParam>& parameter);
    // After each step; splitters resize their panes here.
    virtual void OnDragActionStep(const ConstRCPtr<LPointWithModifiersParam>& /*parameter*/) {}
    virtual void EndDragAction();
    // The directions this control scrolls in while a control is dragged over it: 4 right, 8 left, 0x10 up,
    // 0x20 down.
    virtual std::int32_t GetDropScrollDirections(const RCPtr<LControl>& /*dragged*/) const { return 0; }
    // Narrows the area (the parent's content coordinates) that a move or resize keeps the pointer in.
    virtual void GetDragBounds(DoubleRect& /*bounds*/) const {}
    // Takes a carried control dropped on it; none does here.
    virtual bool AcceptsDrop(const LControl& /*dragged*/) const { return false; }
    virtual HRESULT OnDragEnter(const RCPtr<LControl>& /*dragged*/) { return 0; }
    virtual HRESULT OnDragOver(const RCPtr<LControl>& /*dragged*/, const DoublePoint& /*windowPoint*/)
    {
        return 0;
    }
    virtual HRESULT OnDragLeave(const RCPtr<LControl>& /*dragged*/) { return 0; }
    virtual HRESULT OnDrop(const RCPtr<LControl>& /*dragged*/) { return VOSK_E_FAIL; }

    // Idle work. While a control holds idle requests it gets OnIdleTick on every idle pass of its window.
    // Beginning and ending must be paired; a request made before the tree has a window waits for it. An end
    // without a request answers E_FAIL and changes nothing.
    HRESULT BeginIdleProcessing();
    HRESULT EndIdleProcessing();
    std::int32_t GetIdleRequestCount() const { return m_idleRequests; }
    virtual void OnIdleTick() {}
    // Scrolls the content on the axis (0 horizontal, 1 vertical) at the rate in pixels per second between
    // the bounds on every idle pass; a control being dragged follows the pointer over it. 0.
    std::int32_t StartAutoScroll(std::int32_t axis, double rate, double maximum, double minimum,
                                 const RCPtr<LControl>& control);
    // 0, or 1 when the axis was not scrolling.
    std::int32_t StopAutoScroll(std::int32_t axis);
    bool IsAutoScrolling(std::int32_t axis) const;

    // Focus. At most one control of a window has the focus; its ancestors contain it. SetFocus gives the
    // focus to this control or, when it passes focus on, to its first (first true) or last focus target:
    // 0; 1 when nothing in the tree had the focus to move; E_FAIL when the holder refuses to release it or
    // no target exists.
    virtual HRESULT SetFocus(bool first);
    // Marks the control as one that never takes the focus nor passes it to its children (up to a focus
    // scope); the sign of its TabStop follows the mark and the parent's orders are sorted again.
    virtual void SetNotFocusable(bool notFocusable);
    // Displayed and enabled with the ancestors, not marked, and some child can take or pass the focus.
    virtual bool CanFocusDescendant() const;
    // Takes the focus when the control may, else asks its parent. 0.
    virtual std::int32_t RequestFocus(const ConstRCPtr<LControl>& requester);
    // The next child after the given one in tab order (backward: before), wrapping, that is displayed and
    // enabled; null when none or the child is not this control's.
    virtual RCPtr<LControl> GetNextTabStop(const RCPtr<LControl>& child, bool backward) const;
    // The control's own key handling: 1 when it leaves the key.
    virtual std::int32_t OnKeyDown(const ConstRCPtr<LKeyParam>& /*key*/) { return 1; }
    // Offers the key to the siblings' local key bindings, in tab order after the sender: 0 when one took it.
    virtual std::int32_t RouteKeyToSiblings(const ConstRCPtr<LKeyParam>& key);
    // A key the focused descendant left: the children's local keys, then the window's and the
    // application's hot keys. 0 when handled, else 1.
    virtual std::int32_t OnUnhandledKey(const ConstRCPtr<LKeyParam>& key);
    // Tab navigation from the last control of the key's path to the next (Shift: previous) tab stop;
    // climbs to the parent, and at the top to the window, when it runs off either end. 0.
    virtual std::int32_t MoveFocus(const ConstRCPtr<LKeyParam>& key);
    // The control itself takes the focus: displayed, enabled, no child takes it, not marked.
    bool CanTakeFocus() const;
    // CanTakeFocus without the question of the children: displayed, enabled, not marked.
    bool CanTakeFocusItself() const;
    // Marked not focusable; with ancestors, or an ancestor up to the nearest focus scope is.
    bool IsNotFocusableInScope(bool withAncestors) const;
    // The first (last) child in tab order that can take or pass the focus, or null.
    RCPtr<LControl> GetFirstFocusTarget() const;
    RCPtr<LControl> GetLastFocusTarget() const;
    // The child that has or contains the focus, or null.
    RCPtr<LControl> GetFocusChild() const;
    // The child took the focus: the control contains it now, and the branch that had it loses it. True
    // unless an expected focus child is missing.
    bool OnDescendantFocused(const RCPtr<LControl>& child);
    // Menus are focus scopes: a not-focusable mark above them does not reach into them.
    void SetFocusScope(bool scope) { m_focusScope = scope; }
    bool IsFocusScope() const { return m_focusScope; }
    bool HasFocus() const { return m_flags.hasFocus; }
    bool ContainsFocus() const { return m_flags.containsFocus; }
    // The control's tooltip opens (true: a "toolTip" control of the skin as its child, with the text of
    // GetToolTipText) or closes (false). 0.
    virtual std::int32_t UpdateToolTip(bool show);
    // The control whose tooltip stands for this one: itself when it has a tooltip text, does not use its
    // parent's or has no parent; else its parent's owner.
    RCPtr<LControl> GetToolTipOwner() const;

protected:
    // mostDerived: true for the class the create function builds; C++ itself builds the virtual bases once.
    LControl(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);
    ~LControl() override;

    // The flags behind the condition bits, set by input and focus handling, which then re-evaluate.
    struct ConditionFlags
    {
        bool hasFocus = false;
        bool containsFocus = false;
        bool hover = false;
        bool pressed = false;
        bool leftPending = false;
        bool middlePending = false;
        bool rightPending = false;
        bool leftDragging = false;
        bool middleDragging = false;
        bool rightDragging = false;
    };
    ConditionFlags& GetConditionFlags() { return m_flags; }
    // Where the last press began, in the parent's content coordinates.
    const DoublePoint& GetPressPoint() const { return m_pressPoint; }
    // The displacement of the drag step under way, kept inside the drag bounds.
    const DoublePoint& GetDragDelta() const { return m_drag.pendingDelta; }
    // The local key bindings' handler of NID_SIBLING_KEY: a bound key sends its notification to the control
    // itself and sets the parameter's result to 0. Always 1.
    std::int32_t OnSiblingKey(const ConstRCPtr<LNotificationDistributor>& distributor,
                              const RCPtr<LNotification>& notification);
    // The handler of the window's NID_IDLE while the control holds idle requests.
    std::int32_t OnIdleNotification(const ConstRCPtr<LNotificationDistributor>& distributor,
                                    const RCPtr<LNotification>& notification);
    // The window's hot keys, then the application's: 0 when one took the key.
    std::int32_t OfferToHotKeys(const ConstRCPtr<LKeyParam>& key);
    // The control's notification handler, made by Initialize.
    const ConstRCPtr<LNotificationHandler<LControl>>& GetHandler() const { return m_handler; }

private:
    bool ClipsToParent() const;
    // Visible, and every ancestor too.
    bool IsShown() const;
    void EnsureLayout();
    // The minimum and maximum size steps, then the rectangle in whole pixels.
    void ApplySizeLimits(DoubleRect& rect) const;
    // A focus on the control or inside it moves to the parent.
    void HandFocusToParent();
    // Delivers the notification with the parameter to the control's subscribers at once.
    void Send(const wchar_t* name, const LRefCountedObject* parameter);
    // Displayed and enabled with the ancestors: a press may begin.
    bool CanBePressed() const;
    // The root window finds the control under the pointer again when the pointer is over this one.
    void HitTestAgainIfPointerInside();
    // A control that can now take the focus takes it when its parent has it.
    void TakeFocusFromParent();
    // Drawing the children for one look, in their three groups.
    void DrawChildren(const RCPtr<LRenderer>& renderer, const RectRegion& region,
                      RCPtrArray<LControl>& collected, std::int32_t lookIndex);
    // Steps 3 and 6 of drawing: a subtree that draws nothing still hands its floating controls on.
    void CollectSkipped(RCPtrArray<LControl>& collected);
    // The cursor as hover and capture change.
    void UpdateCursor(std::uint32_t previous, std::uint32_t current);
    // The client part's top-left corner less the scroll offset: where the content coordinates begin.
    DoublePoint GetContentOrigin() const;
    // The first step of tab navigation: the key climbs to the parent or, at the top, the window.
    void ClimbWithKey(const ConstRCPtr<LKeyParam>& key);
    // The indices of the NID_SIBLING_KEY registrations in the order a key from the origin is offered: those
    // that are no focusable children first, then the focusable children in tab order from the one after the
    // origin, wrapping.
    std::vector<std::int32_t> SortByTabOrder(const LControl* origin,
                                             const LNotificationClientPool& pool) const;
    // What a drag action remembers from its start, and how a container scrolls by itself.
    struct DragState
    {
        DoublePoint pendingDelta;
        DoublePoint size;
        DoublePoint parentScroll;
        DoublePoint positionAbs;
        DoublePoint sizeAbs;
        DoublePoint velocity;
        bool floatedBefore = false;
        bool dockedBefore[2] = {false, false};
        ConstRCPtr<LControl> dropTarget;
        std::uint32_t releaseTime = 0;
    };
    struct AutoScroll
    {
        bool active = false;
        bool kinetic = false;
        double start = 0;
        double rate = 0;
        double minimum = 0;
        double maximum = 0;
        RCPtr<LControl> control;
    };
    void TakeDragSnapshots();
    void PlaceByDelta(const DoublePoint& delta);
    void ScrollByDelta(const DoublePoint& delta);
    // The drop target under the pointer, told as it changes; the edge it wants scrolled.
    void FollowDropTarget(const DoublePoint& windowPoint, std::int32_t* wanted, double* excess);
    // After a flick released within 100 ms of the last move.
    void StartKineticScroll();
    HRESULT SubscribeToIdle(const RCPtr<LRootWindow>& window);

    ConstRCPtr<LNotificationHandler<LControl>> m_handler;
    StringT<wchar_t, char> m_name;
    RCPtr<LControlDescriptor> m_descriptor;
    RCPtr<LLayoutDescriptor> m_layout;
    DoubleRect m_bounds;
    DoublePoint m_scrollOffset;
    std::int32_t m_unclippedCount = 0;
    ConstRCPtr<LConditionsParam> m_conditions;
    ConditionFlags m_flags;
    bool m_forcedHover = false;
    DoublePoint m_pressPoint;
    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 0;
    std::int32_t m_taper = 0;
    RCPtr<LControl> m_parent;
    RCPtr<LRootWindow> m_rootWindow;
    RCPtr<LStringTable> m_stringTable;
    bool m_wantsTab = false;
    KeyBindingMap m_localKeys;
    bool m_notFocusable = true;
    StringT<wchar_t, char> m_toolTipText;
    bool m_useParentToolTip = false;
    RCPtr<LMenuDescriptor> m_contextMenu;
    RCPtr<LMenuItemUpdater> m_menuItemUpdater;
    bool m_created = false;
    HCURSOR m_cursor = nullptr;
    HCURSOR m_previousCursor = nullptr;
    bool m_cursorApplied = false;
    bool m_beingDragged = false;
    bool m_focusScope = false;
    std::int32_t m_dragThreshold = 1;
    std::int32_t m_dragAction = 0;
    std::int32_t m_dragFlags = 0;
    ConstRCPtr<LMouseButtonParam> m_lastLeftPress;
    std::uint32_t m_lastMoveTime = 0;
    std::uint32_t m_previousMoveTime = 0;
    std::uint32_t m_pressTime = 0;
    float m_opacity = 1.0f;
    DragState m_drag;
    AutoScroll m_autoScroll[2];
    double m_deceleration = 1000.0;
    std::int32_t m_idleRequests = 0;
    bool m_textScrollsWithContent = false;
    RCPtrArray<LControl> m_pendingRemovals;
    // One idle request held while removals wait for the next idle pass.
    bool m_removalsHoldIdle = false;
    RCPtr<LFrameworkApp> m_application;
    StringT<wchar_t, char> m_text;
    ConstRCPtr<LFont> m_font;
    bool m_fontInheritsFromParent = false;
    bool m_fontFaceInherited = false;
    bool m_fontSizeInherited = false;
    bool m_fontStyleInherited = false;
    bool m_fontSizeIsRelative = false;
    float m_relativeFontSize = 1.0f;
    RCPtrArray<LLook> m_looks;
    std::vector<float> m_lookWeights;
    bool m_layoutSuspended = false;
    DoubleRect m_clientRect;
    bool m_clientRectValid = false;
    ChildControlList m_children;
};

// The handle through which popup and main menus reach the control that owns them. It holds the control
// (counted as one of the control's internal references); the control cuts the link when it goes, so a menu
// that outlives it finds no control.
class LMenuItemUpdater : public virtual LRefCountedObject
{
public:
    static RCPtr<LMenuItemUpdater> Create(const RCPtr<LControl>& control)
    {
        return RCPtr<LMenuItemUpdater>(new LMenuItemUpdater(control));
    }

    const ConstRCPtr<LControl>& GetControl() const { return m_control; }
    void ClearControl() { m_control = ConstRCPtr<LControl>(); }

protected:
    explicit LMenuItemUpdater(const RCPtr<LControl>& control) : m_control(control) {}
    ~LMenuItemUpdater() override = default;

private:
    ConstRCPtr<LControl> m_control;
};

template <class K>
RCPtr<LControl>& LControl::CreateFunction(RCPtr<LControl>& result, const RCPtr<LControl>& parent,
                                          const RCPtr<LControlDescriptor>& descriptor)
{
    const RCPtr<K> control(new K(parent, descriptor->Name, true));
    control->ApplyDescriptor(descriptor);
    control->CreateChildControls(descriptor);
    control->Initialize();
    control->OnCreated();
    control->m_created = true;
    result = control;
    return result;
}

} // namespace Vosk
