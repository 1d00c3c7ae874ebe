// The descriptors a skin is read into: a tree of control descriptors (class, name, children, skin, layout,
// create parameters), the skin descriptor with its look list and font, the layout descriptor, and the looks,
// docked parts, visual parts and colorizers they share. Every descriptor is shared by its holders and changes
// only through the operations here while the skin is read.
#pragma once

#include "app/StringTable.h"
#include "foundation/LRCPtrArray.h"
#include "foundation/RCPtr.h"
#include "foundation/Geometry.h"
#include "foundation/RCPtrArray.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"
#include "render/Color.h"

#include <cstdint>

namespace Vosk
{

class LControl;
class LControlDescriptor;
class LVisualPart;

using WString = StringT<wchar_t, char>;

// Builds a control of one registered class: constructs it for the parent (may be null) and the descriptor,
// applies the descriptor, creates its children, initialises it and marks it created. Answers result.
using ControlCreateFunction = RCPtr<LControl>& (*)(RCPtr<LControl>& result, const RCPtr<LControl>& parent,
                                                   const RCPtr<LControlDescriptor>& descriptor);

enum PositionReference : std::int32_t
{
    PositionReferenceParent = 0,
    PositionReferenceClient = 1,
    PositionReferenceControl = 2,
};

enum SizeReference : std::int32_t
{
    SizeReferenceParent = 0,
    SizeReferenceClient = 1,
    SizeReferenceSelf = 2,
    SizeReferenceControl = 3,
};

enum TextOverflow : std::int32_t
{
    TextOverflowClip = 0,
    TextOverflowExpand = 1,
    TextOverflowWrap = 2,
};

enum ResizeType : std::int32_t
{
    ResizeTypeStretch = 0,
    ResizeTypeTile = 1,
    ResizeTypeCenter = 2,
};

enum ColorType : std::int32_t
{
    ColorTypeSolid = 0,
    ColorTypeLinearGradient = 1,
    ColorTypeRadialGradient = 2,
};

class LSkinDescriptor;
class LLayoutDescriptor;
class LLookDescriptor;

class LControlDescriptor : public virtual LRefCountedObject
{
public:
    static RCPtr<LControlDescriptor> Create(const WString& className, const WString& name,
                                            const ConstRCPtr<LControlDescriptor>& parent);

    // Appended last; answers the child's index.
    std::int32_t AddSubControl(const RCPtr<LControlDescriptor>& descriptor);
    std::int32_t SetSkin(const ConstRCPtr<LSkinDescriptor>& skin);
    std::int32_t SetLayout(const ConstRCPtr<LLayoutDescriptor>& layout);
    std::int32_t SetCreateParams(const ConstRCPtr<LStringTable>& params);
    // A new descriptor sharing this one's class, parent, children, skin, layout, create parameters and cached
    // create function; named name unless that is empty.
    RCPtr<LControlDescriptor> Clone(const WString& name) const;

    // A child's link to its parent is one of the parent's internal references: a released tree detaches its
    // children's links, so that descriptors and their children free each other.
    VOSKRESULT ReleaseInternalReferences() override;

    WString Class;
    WString Name;
    ConstRCPtr<LControlDescriptor> Parent;
    RCPtrArray<LControlDescriptor> SubControls;
    ConstRCPtr<LSkinDescriptor> Skin;
    ConstRCPtr<LLayoutDescriptor> Layout;
    ConstRCPtr<LStringTable> CreateParams;
    ControlCreateFunction CreateFunction = nullptr;

protected:
    LControlDescriptor(const WString& className, const WString& name,
                       const ConstRCPtr<LControlDescriptor>& parent);
    ~LControlDescriptor() override;
};

class LSkinDescriptor : public virtual LRefCountedObject
{
public:
    static RCPtr<LSkinDescriptor> Create(const WString& name);

    WString Name;
    ConstRCPtr<LRCPtrArray<LLookDescriptor>> LookList;
    bool FontInheritsFromParent = false;
    bool FontSizeIsRelative = false;
    WString FontName;
    float FontSize = 0;
    std::int32_t FontStyle = -1;

protected:
    explicit LSkinDescriptor(const WString& name) : Name(name) {}
    ~LSkinDescriptor() override = default;
};

// One size limit: tied to the control itself, or to the named control.
struct SizeLimit
{
    bool ToControl = false;
    WString ControlName;
    float Rel = 0;
    double Abs = 0;

    bool operator==(const SizeLimit& other) const
    {
        return ToControl == other.ToControl && ControlName == other.ControlName && Rel == other.Rel &&
               Abs == other.Abs;
    }
};

// Where one axis of a control sits: its placement anchor, what it is placed against (a PositionReference and,
// for a control, its name), the relative and absolute parts, and whether it is docked.
struct PositionSpec
{
    float PlacementAnchor = 0;
    std::int32_t ToControl = PositionReferenceClient;
    WString ControlName;
    float Rel = 0;
    double Abs = 0;
    bool IsDocked = false;

    bool operator==(const PositionSpec& other) const
    {
        return PlacementAnchor == other.PlacementAnchor && ToControl == other.ToControl &&
               ControlName == other.ControlName && Rel == other.Rel && Abs == other.Abs &&
               IsDocked == other.IsDocked;
    }
};

// How one axis of a control is sized: against what (a SizeReference and, for a control, its name), with the
// relative and absolute parts.
struct SizeSpec
{
    std::int32_t ToControl = SizeReferenceSelf;
    WString ControlName;
    float Rel = 0;
    double Abs = 0;

    bool operator==(const SizeSpec& other) const
    {
        return ToControl == other.ToControl && ControlName == other.ControlName && Rel == other.Rel &&
               Abs == other.Abs;
    }
};

class LLayoutDescriptor : public virtual LRefCountedObject
{
public:
    static RCPtr<LLayoutDescriptor> Create();
    // The placement of axis 0 (X) or 1 (Y); E_INVALIDARG, and nothing stored or copied, for another axis.
    VOSKRESULT SetPlacement(std::int32_t axis, const PositionSpec& position, const SizeSpec& size);
    VOSKRESULT GetPlacement(std::int32_t axis, PositionSpec& position, SizeSpec& size) const;
    VOSKRESULT SetSizeLimits(std::int32_t axis, const SizeLimit& minimum, const SizeLimit& maximum);
    VOSKRESULT GetSizeLimits(std::int32_t axis, SizeLimit& minimum, SizeLimit& maximum) const;
    // A copy of every field: a control's own layout, changed without touching the skin.
    RCPtr<LLayoutDescriptor> Clone() const { return RCPtr<LLayoutDescriptor>(new LLayoutDescriptor(*this)); }
    // The position and size references naming the old control name the new one: 0 when one did, else 1.
    // The size limits keep their names.
    VOSKRESULT RenameControlReferences(const WString& oldName, const WString& newName);

    bool ClipToParent = true;
    std::int32_t Z_Order = 0;
    std::int32_t TabStop = 0;
    bool IsVisible = true;
    bool IsEnabled = true;
    bool XIsDocked = false;
    bool YIsDocked = false;
    float XPlacementAnchor = 0;
    std::int32_t XPositionToControl = PositionReferenceClient;
    WString XPositionControlName;
    float XPositionRel = 0;
    double XPositionAbs = 0;
    float YPlacementAnchor = 0;
    std::int32_t YPositionToControl = PositionReferenceClient;
    WString YPositionControlName;
    float YPositionRel = 0;
    double YPositionAbs = 0;
    std::int32_t XSizeToControl = SizeReferenceSelf;
    WString XSizeControlName;
    float XSizeRel = 0;
    double XSizeAbs = 16.0;
    std::int32_t YSizeToControl = SizeReferenceSelf;
    WString YSizeControlName;
    float YSizeRel = 0;
    double YSizeAbs = 40.0;
    SizeLimit XMinSize;
    SizeLimit YMinSize;
    SizeLimit XMaxSize;
    SizeLimit YMaxSize;
    WString TextDecoration;
    std::int32_t TextOverflowXType = TextOverflowClip;
    std::int32_t TextOverflowYType = TextOverflowClip;
    std::int32_t LayoutOrder = 0;

protected:
    LLayoutDescriptor() = default;
    LLayoutDescriptor(const LLayoutDescriptor&) = default;
    ~LLayoutDescriptor() override = default;
};

class LColorizer : public virtual LRefCountedObject
{
public:
    static RCPtr<LColorizer> Create(const WString& name, std::int32_t colorType, const Vosk::Color& color,
                                    const Vosk::Color& gradientEndColor, float gradientStartX,
                                    float gradientStartY, float gradientEndX, float gradientEndY);

    WString Name;
    std::int32_t ColorType = ColorTypeSolid;
    Vosk::Color Color;
    Vosk::Color GradientEndColor;
    float GradientStartX = 0;
    float GradientStartY = 0;
    float GradientEndX = 0;
    float GradientEndY = 0;

protected:
    explicit LColorizer(const WString& name) : Name(name) {}
    ~LColorizer() override = default;
};

// A rectangle of an image file or resource: the base folder and file name ("::" and the name for resources).
struct ImageRegion
{
    WString Path;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

class LVisualPartDescriptor : public virtual LRefCountedObject
{
public:
    // An image part, Width and Height from the image region; null without an image path.
    static RCPtr<LVisualPartDescriptor> Create(const WString& name, const ImageRegion& image,
                                               std::int32_t resizeType,
                                               const ConstRCPtr<LColorizer>& colorizer,
                                               float colorizerAlphaMod, const ImageRegion& mask);
    // A colorizer part with an empty image region; null without a colorizer.
    static RCPtr<LVisualPartDescriptor> Create(const WString& name, const ConstRCPtr<LColorizer>& colorizer,
                                               std::int32_t width, std::int32_t height,
                                               std::int32_t resizeType, float colorizerAlphaMod,
                                               const ImageRegion& mask);

    // The part built from this descriptor, kept in VisualPart while anyone holds it: the image region loaded
    // (recoloured by the colorizer), or a colour part of Width and Height. Null when there is neither an
    // image that loads nor a colorizer.
    ConstRCPtr<LVisualPart> GetVisualPart() const;
    // The cached part's link back to this descriptor is an internal reference: when only it is left besides
    // the releasing holder's, the cache is cut and the part goes with it.
    VOSKRESULT ReleaseInternalReferences() override;

    WString Name;
    ImageRegion Image;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t ResizeType = ResizeTypeStretch;
    ConstRCPtr<LColorizer> Colorizer;
    float ColorizerAlphaMod = 1.0f;
    ImageRegion Mask;
    mutable ConstRCPtr<LVisualPart> VisualPart;

protected:
    // Defined with the visual parts, which the cache needs complete.
    explicit LVisualPartDescriptor(const WString& name);
    ~LVisualPartDescriptor() override;
};

// Where a part sits in a look: the docked edges (left 1, top 2, right 4, bottom 8; 15 for a client part),
// their offsets in pixels, and an optional fixed width and height.
struct DockPlacement
{
    static constexpr std::int32_t EdgeLeft = 1;
    static constexpr std::int32_t EdgeTop = 2;
    static constexpr std::int32_t EdgeRight = 4;
    static constexpr std::int32_t EdgeBottom = 8;

    std::int32_t Edges = 0;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    bool HasWidth = false;
    std::int32_t Width = 0;
    bool HasHeight = false;
    std::int32_t Height = 0;
};

class LDockedPart : public virtual LRefCountedObject
{
public:
    static RCPtr<LDockedPart> Create(const ConstRCPtr<LVisualPartDescriptor>& part,
                                     const DockPlacement& placement);

    // The visual part of the part descriptor.
    ConstRCPtr<LVisualPart> GetVisualPart() const;

    ConstRCPtr<LVisualPartDescriptor> Part;
    DockPlacement Placement;

protected:
    LDockedPart(const ConstRCPtr<LVisualPartDescriptor>& part, const DockPlacement& placement)
        : Part(part), Placement(placement)
    {
    }
    ~LDockedPart() override = default;
};

class LLookDescriptor : public virtual LRefCountedObject
{
public:
    // Null when the look cannot be made.
    static RCPtr<LLookDescriptor> Create(const WString& name);

    std::int32_t SetClientPart(const ConstRCPtr<LDockedPart>& part);
    std::int32_t SetTextProperties(float textLeftRel, std::int32_t textLeftAbs, float textRightRel,
                                   std::int32_t textRightAbs, float textHAlign, float textTopRel,
                                   std::int32_t textTopAbs, float textBottomRel, std::int32_t textBottomAbs,
                                   float textVAlign,
                                   const ConstRCPtr<LVisualPartDescriptor>& textForegroundPart);
    // The label box (x, y, width, height) the text properties give a look of that size; all zero without text
    // properties.
    FloatRect GetTextRect(float width, float height) const;

    WString Name;
    ConstRCPtr<LDockedPart> ClientPart;
    RCPtrArray<LDockedPart> NonClientParts;
    // The text fields below mean something only once HasText is set.
    bool HasText = false;
    float TextLeftRel = 0;
    std::int32_t TextLeftAbs = 0;
    float TextRightRel = 0;
    std::int32_t TextRightAbs = 0;
    float TextHAlign = 0;
    float TextTopRel = 0;
    std::int32_t TextTopAbs = 0;
    float TextBottomRel = 0;
    std::int32_t TextBottomAbs = 0;
    float TextVAlign = 0;
    ConstRCPtr<LVisualPartDescriptor> TextForegroundPart;

protected:
    explicit LLookDescriptor(const WString& name) : Name(name) {}
    ~LLookDescriptor() override = default;
};

using LLookList = LRCPtrArray<LLookDescriptor>;

} // namespace Vosk
