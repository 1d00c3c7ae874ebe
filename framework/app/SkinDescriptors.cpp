/*
 * Builds the reference-counted descriptors and keeps the parent links of the control tree
 * balanced. The static Create functions answer owning pointers, and setters or direct field writes
 * then fill the objects in. A control descriptor holds its parent while the parent holds it in
 * SubControls, so its constructor, destructor and ReleaseInternalReferences together account for
 * that cycle in the parent's internal references. The layout methods map an axis number to the X
 * or Y fields and reject other numbers before touching anything.
 */
#include "app/SkinDescriptors.h"

#include <new>

namespace Vosk
{

RCPtr<LControlDescriptor> LControlDescriptor::Create(const WString& className, const WString& name,
                                                     const ConstRCPtr<LControlDescriptor>& parent)
{
    // Passing a parent sets only the upward link. The new descriptor is not in the parent's
    // SubControls until AddSubControl is called on the parent.
    return RCPtr<LControlDescriptor>(new LControlDescriptor(className, name, parent));
}

LControlDescriptor::LControlDescriptor(const WString& className, const WString& name,
                                       const ConstRCPtr<LControlDescriptor>& parent)
    : Class(className), Name(name), Parent(parent)
{
    // The Parent member has already taken its reference here, so the parent is told that one of
    // its references comes from inside the tree. A root has no parent and nothing to count.
    if (Parent)
    {
        // Parent is held as const, yet the count must change: the cast serves this bookkeeping and
        // leaves the parent's descriptive fields alone.
        const_cast<LControlDescriptor*>(Parent.Get())->AdjustInternalReferences(1);
    }
}

LControlDescriptor::~LControlDescriptor()
{
    // Undoes the constructor's count for a link that still exists. If ReleaseInternalReferences
    // has already cut the link, Parent is null here and the parent is not counted down a second
    // time.
    if (Parent)
    {
        const_cast<LControlDescriptor*>(Parent.Get())->AdjustInternalReferences(-1);
    }
}

VOSKRESULT LControlDescriptor::ReleaseInternalReferences()
{
    for (std::int32_t i = SubControls.GetCount() - 1; i >= 0; --i)
    {
        LControlDescriptor* const child = SubControls.GetAt(i).Get();
        // SubControls may hold children that belong to another descriptor: a clone lists the
        // original's children, whose Parent is still the original. Releasing the clone must leave
        // those links and the original's count alone.
        if (child != nullptr && child->Parent.Get() == this)
        {
            // Counted down by hand because the next line empties Parent, after which the child's
            // destructor no longer does it. Leaving out either line would put the count out of
            // step with the links that exist.
            AdjustInternalReferences(-1);
            child->Parent = ConstRCPtr<LControlDescriptor>();
        }
    }
    // The base class goes last, so it works with an internal count that no longer includes the
    // detached children.
    return LRefCountedObject::ReleaseInternalReferences();
}

std::int32_t LControlDescriptor::AddSubControl(const RCPtr<LControlDescriptor>& descriptor)
{
    // The child's Parent is neither set nor compared with this descriptor. A child created with a
    // different parent is listed here but skipped by ReleaseInternalReferences.
    return SubControls.Add(descriptor);
}

std::int32_t LControlDescriptor::SetSkin(const ConstRCPtr<LSkinDescriptor>& skin)
{
    Skin = skin;
    return 0;
}

std::int32_t LControlDescriptor::SetLayout(const ConstRCPtr<LLayoutDescriptor>& layout)
{
    Layout = layout;
    return 0;
}

std::int32_t LControlDescriptor::SetCreateParams(const ConstRCPtr<LStringTable>& params)
{
    CreateParams = params;
    return 0;
}

RCPtr<LControlDescriptor> LControlDescriptor::Clone(const WString& name) const
{
    // Going through Create makes the copy's parent link count in the parent's internal references
    // like that of any other child. The copy is not added to the parent's SubControls; that is
    // left to the caller.
    RCPtr<LControlDescriptor> copy = Create(Class, name.IsEmpty() ? Name : name, Parent);
    for (std::int32_t i = 0; i < SubControls.GetCount(); ++i)
    {
        // The copy gets its own list but the same child objects. Adding a child to the copy later
        // does not show in the original, while changing a shared child shows in both.
        copy->SubControls.Add(SubControls.GetAt(i));
    }
    copy->Skin = Skin;
    copy->Layout = Layout;
    copy->CreateParams = CreateParams;
    copy->CreateFunction = CreateFunction;
    return copy;
}

RCPtr<LSkinDescriptor> LSkinDescriptor::Create(const WString& name)
{
    return RCPtr<LSkinDescriptor>(new LSkinDescriptor(name));
}

RCPtr<LLayoutDescriptor> LLayoutDescriptor::Create()
{
    return RCPtr<LLayoutDescriptor>(new LLayoutDescriptor());
}

VOSKRESULT LLayoutDescriptor::SetPlacement(std::int32_t axis, const PositionSpec& position,
                                           const SizeSpec& size)
{
    // Checked before the first assignment, so a refused call leaves the layout exactly as it was.
    if (axis != 0 && axis != 1)
    {
        return VOSK_E_INVALIDARG;
    }
    // Each conditional below picks the field itself, not its value, and so can be assigned to. The
    // whole placement of the axis is replaced: axis 0 with a default PositionSpec also clears an
    // earlier XPositionControlName and XIsDocked.
    const bool x = axis == 0;
    (x ? XPlacementAnchor : YPlacementAnchor) = position.PlacementAnchor;
    (x ? XPositionToControl : YPositionToControl) = position.ToControl;
    (x ? XPositionControlName : YPositionControlName) = position.ControlName;
    (x ? XPositionRel : YPositionRel) = position.Rel;
    (x ? XPositionAbs : YPositionAbs) = position.Abs;
    (x ? XIsDocked : YIsDocked) = position.IsDocked;
    (x ? XSizeToControl : YSizeToControl) = size.ToControl;
    (x ? XSizeControlName : YSizeControlName) = size.ControlName;
    (x ? XSizeRel : YSizeRel) = size.Rel;
    (x ? XSizeAbs : YSizeAbs) = size.Abs;
    return VOSK_S_OK;
}

VOSKRESULT LLayoutDescriptor::GetPlacement(std::int32_t axis, PositionSpec& position, SizeSpec& size) const
{
    if (axis != 0 && axis != 1)
    {
        return VOSK_E_INVALIDARG;
    }
    const bool x = axis == 0;
    // The values are matched to the struct by position, so their order must follow the field order
    // of PositionSpec, and below that of SizeSpec.
    position = PositionSpec{x ? XPlacementAnchor : YPlacementAnchor,
                            x ? XPositionToControl : YPositionToControl,
                            x ? XPositionControlName : YPositionControlName,
                            x ? XPositionRel : YPositionRel,
                            x ? XPositionAbs : YPositionAbs,
                            x ? XIsDocked : YIsDocked};
    size = SizeSpec{x ? XSizeToControl : YSizeToControl, x ? XSizeControlName : YSizeControlName,
                    x ? XSizeRel : YSizeRel, x ? XSizeAbs : YSizeAbs};
    return VOSK_S_OK;
}

VOSKRESULT LLayoutDescriptor::SetSizeLimits(std::int32_t axis, const SizeLimit& minimum,
                                            const SizeLimit& maximum)
{
    // Limits are stored as given, without comparing minimum with maximum.
    if (axis != 0 && axis != 1)
    {
        return VOSK_E_INVALIDARG;
    }
    (axis == 0 ? XMinSize : YMinSize) = minimum;
    (axis == 0 ? XMaxSize : YMaxSize) = maximum;
    return VOSK_S_OK;
}

VOSKRESULT LLayoutDescriptor::GetSizeLimits(std::int32_t axis, SizeLimit& minimum, SizeLimit& maximum) const
{
    if (axis != 0 && axis != 1)
    {
        return VOSK_E_INVALIDARG;
    }
    minimum = axis == 0 ? XMinSize : YMinSize;
    maximum = axis == 0 ? XMaxSize : YMaxSize;
    return VOSK_S_OK;
}

VOSKRESULT LLayoutDescriptor::RenameControlReferences(const WString& oldName, const WString& newName)
{
    bool renamed = false;
    // The list holds pointers so that the fields themselves are rewritten. The loop goes on after
    // a match because several references may name the same control: with "a" in
    // XPositionControlName and YSizeControlName, renaming "a" to "b" changes both.
    for (WString* name : {&XPositionControlName, &XSizeControlName, &YPositionControlName, &YSizeControlName})
    {
        if (*name == oldName)
        {
            *name = newName;
            renamed = true;
        }
    }
    return renamed ? VOSK_S_OK : 1;
}

RCPtr<LColorizer> LColorizer::Create(const WString& name, std::int32_t colorType, const Vosk::Color& color,
                                     const Vosk::Color& gradientEndColor, float gradientStartX,
                                     float gradientStartY, float gradientEndX, float gradientEndY)
{
    RCPtr<LColorizer> colorizer(new LColorizer(name));
    // The gradient fields are filled for every color type, including a solid one, so ColorType has
    // to be consulted before they are used.
    colorizer->ColorType = colorType;
    colorizer->Color = color;
    colorizer->GradientEndColor = gradientEndColor;
    colorizer->GradientStartX = gradientStartX;
    colorizer->GradientStartY = gradientStartY;
    colorizer->GradientEndX = gradientEndX;
    colorizer->GradientEndY = gradientEndY;
    return colorizer;
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::Create(const WString& name, const ImageRegion& image,
                                                           std::int32_t resizeType,
                                                           const ConstRCPtr<LColorizer>& colorizer,
                                                           float colorizerAlphaMod, const ImageRegion& mask)
{
    // Refused before anything is allocated. Callers have to test the result, since a missing path
    // shows up only as a null pointer.
    if (image.Path.IsEmpty())
    {
        return RCPtr<LVisualPartDescriptor>();
    }
    RCPtr<LVisualPartDescriptor> part(new LVisualPartDescriptor(name));
    part->Image = image;
    // The part's size is that of the region, not of the whole image file: a region at 1, 2
    // measuring 30 by 40 gives Width 30 and Height 40.
    part->Width = image.Width;
    part->Height = image.Height;
    part->ResizeType = resizeType;
    part->Colorizer = colorizer;
    part->ColorizerAlphaMod = colorizerAlphaMod;
    part->Mask = mask;
    return part;
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::Create(const WString& name,
                                                           const ConstRCPtr<LColorizer>& colorizer,
                                                           std::int32_t width, std::int32_t height,
                                                           std::int32_t resizeType, float colorizerAlphaMod,
                                                           const ImageRegion& mask)
{
    // Without an image the colorizer is the part's sole source of content, so it is required here,
    // while the image overload accepts a null one.
    if (!colorizer)
    {
        return RCPtr<LVisualPartDescriptor>();
    }
    RCPtr<LVisualPartDescriptor> part(new LVisualPartDescriptor(name));
    // Image keeps its default empty region, so the size has to come from the caller.
    part->Width = width;
    part->Height = height;
    part->ResizeType = resizeType;
    part->Colorizer = colorizer;
    part->ColorizerAlphaMod = colorizerAlphaMod;
    part->Mask = mask;
    return part;
}

RCPtr<LDockedPart> LDockedPart::Create(const ConstRCPtr<LVisualPartDescriptor>& part,
                                       const DockPlacement& placement)
{
    // The placement is copied into the part, so later changes to the caller's struct have no
    // effect on it.
    return RCPtr<LDockedPart>(new LDockedPart(part, placement));
}

RCPtr<LLookDescriptor> LLookDescriptor::Create(const WString& name)
{
    // With nothrow, a failed allocation of the object gives a null pointer instead of an
    // exception, which the other Create functions here would let through.
    return RCPtr<LLookDescriptor>(new (std::nothrow) LLookDescriptor(name));
}

std::int32_t LLookDescriptor::SetClientPart(const ConstRCPtr<LDockedPart>& part)
{
    ClientPart = part;
    return 0;
}

std::int32_t LLookDescriptor::SetTextProperties(float textLeftRel, std::int32_t textLeftAbs,
                                                float textRightRel, std::int32_t textRightAbs,
                                                float textHAlign, float textTopRel, std::int32_t textTopAbs,
                                                float textBottomRel, std::int32_t textBottomAbs,
                                                float textVAlign,
                                                const ConstRCPtr<LVisualPartDescriptor>& textForegroundPart)
{
    // Each call replaces the complete set of text values, including the foreground part, which
    // becomes null when a null one is passed.
    TextLeftRel = textLeftRel;
    TextLeftAbs = textLeftAbs;
    TextRightRel = textRightRel;
    TextRightAbs = textRightAbs;
    TextHAlign = textHAlign;
    TextTopRel = textTopRel;
    TextTopAbs = textTopAbs;
    TextBottomRel = textBottomRel;
    TextBottomAbs = textBottomAbs;
    TextVAlign = textVAlign;
    TextForegroundPart = textForegroundPart;
    // Marks the fields above as valid, even if every value passed equals its default.
    HasText = true;
    return 0;
}

} // namespace Vosk
