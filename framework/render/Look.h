// LLook: one complete appearance of a control in one state. A frame of docked parts placed around the
// control's edges by offsets, a client area filled by the client part, and an optional label with its box,
// alignment and colour. A look lays itself out for a size, draws in three passes (client area, docked parts,
// label) over the dirty rectangles, and answers the colour it shows at a point for hit testing.
#pragma once

#include "app/SkinDescriptors.h"
#include "foundation/Geometry.h"
#include "foundation/RCPtr.h"
#include "foundation/RCPtrArray.h"
#include "foundation/RefCountedObject.h"
#include "render/RectRegion.h"
#include "render/TextLayout.h"
#include "render/VisualPart.h"

#include <cstdint>
#include <vector>

namespace Vosk
{

class LRenderer;
class LStencil;

class LLook : public virtual LRefCountedObject
{
public:
    static RCPtr<LLook> Create(const ConstRCPtr<LLookDescriptor>& descriptor, bool wrap);

    // Takes the descriptor's parts and label settings and lays out again at the current size; answers 0.
    HRESULT Init(const ConstRCPtr<LLookDescriptor>& descriptor, bool wrap);
    // Lays the look out for the size (width, height); true.
    bool SetSize(const LongPoint& size);
    // The label's font and text; true when there is no label.
    bool SetFont(const ConstRCPtr<LFont>& font);
    bool SetText(const StringT<wchar_t, char>& text);

    // The three drawing passes, over the dirty region in window coordinates; the renderer's origin is the
    // look's top-left corner. Pass 1 draws the client area, pass 2 the docked parts, pass 3 the label moved
    // back by the offset (1 when there is no label).
    virtual HRESULT DrawClientArea(const RCPtr<LRenderer>& renderer, const RectRegion& region);
    virtual HRESULT DrawParts(const RCPtr<LRenderer>& renderer, const RectRegion& region);
    virtual HRESULT DrawLabelText(const RCPtr<LRenderer>& renderer, const RectRegion& region,
                                  const DoublePoint& offset);
    // The packed colour at the point: the docked parts in order, then the overlay, then the client part; the
    // first that shows a colour with a non-zero alpha wins, else no colour. The label is never hit.
    std::uint32_t GetColorAtPoint(const LongPoint& point) const;

    // A part drawn over the client part, or in its place.
    void SetClientOverlay(const ConstRCPtr<LVisualPart>& overlay, bool replacesClient);
    void SetTextForegroundPart(const ConstRCPtr<LVisualPart>& part) { m_textForegroundPart = part; }
    // Where the look draws when not empty, in look coordinates; the control sets and clears it.
    RectRegion& GetRegion() { return m_region; }

    const ConstRCPtr<LLookDescriptor>& GetDescriptor() const { return m_descriptor; }
    const ConstRCPtr<LVisualPart>& GetTextForegroundPart() const { return m_textForegroundPart; }
    const ConstRCPtr<LVisualPart>& GetClientPart() const { return m_clientPart; }
    const ConstRCPtr<LVisualPart>& GetClientOverlay() const { return m_clientOverlay; }
    LongPoint GetSize() const { return LongPoint{m_width, m_height}; }
    const LongRect& GetClientRect() const { return m_clientRect; }
    // The look's stencil at its size; children drawn in the client part are clipped to it.
    const ConstRCPtr<LStencil>& GetStencil() const { return m_stencil; }
    std::int32_t GetDockedPartCount() const { return static_cast<std::int32_t>(m_dockedRects.size()); }
    // After the first layout; an all-zero rectangle or a null part for a bad index.
    LongRect GetDockedPartRect(std::int32_t index) const;
    ConstRCPtr<LVisualPart> GetDockedPart(std::int32_t index) const;
    // The label (null without text properties) and its box's top-left corner in the look.
    const RCPtr<LFontText>& GetLabel() const { return m_label; }
    LongPoint GetLabelOrigin() const { return LongPoint{m_labelX, m_labelY}; }

protected:
    LLook() = default;
    ~LLook() override = default;

private:
    // The dirty rectangles a pass visits, in look coordinates: the region, within the look's own region
    // when that is set.
    std::vector<DoubleRect> DirtyRects(const RCPtr<LRenderer>& renderer, const RectRegion& region) const;
    // The part of the dirty rectangle inside the area; false when it is empty or outside the current clip.
    static bool ClipToArea(const RCPtr<LRenderer>& renderer, const DoubleRect& area, DoubleRect& rect);

    ConstRCPtr<LLookDescriptor> m_descriptor;
    ConstRCPtr<LVisualPart> m_textForegroundPart;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    LongRect m_clientRect;
    std::vector<LongRect> m_dockedRects;
    ConstRCPtrArray<LVisualPart> m_dockedParts;
    ConstRCPtr<LVisualPart> m_clientPart;
    ConstRCPtr<LVisualPart> m_clientOverlay;
    bool m_overlayReplacesClient = false;
    ConstRCPtr<LStencil> m_stencil;
    RCPtr<LFontText> m_label;
    std::int32_t m_labelX = 0;
    std::int32_t m_labelY = 0;
    RectRegion m_region;
};

} // namespace Vosk
