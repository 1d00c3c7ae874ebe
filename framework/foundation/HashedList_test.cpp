/*
 * Exercises the hash table with plain values, the map with reference-counted keys and values, and
 * the holder types. Reference counts serve as evidence that replaced and removed values are really
 * released.
 */
#include "foundation/HashedList.h"
#include "foundation/Holders.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

struct Glyph
{
    std::uint32_t id;
    int width;
};

// The table calls this on each added value to get its key, so the key lives inside the value and
// is not passed separately.
std::uint32_t GlyphKey(const Glyph& glyph)
{
    return glyph.id;
}

using GlyphCache = HashedList<Glyph, std::uint32_t, &GlyphKey, 8, &GetBits<8, 0, std::uint32_t>>;

TEST(HashedList, AddFindReplaceRemove)
{
    GlyphCache cache;
    EXPECT_TRUE(cache.Add({7, 10}));
    // With 8 bits and no shift, 263 & 255 is 7, so both entries share bucket 7.
    EXPECT_TRUE(cache.Add({7 + 256, 20})); // same bucket, told apart by the whole key
    EXPECT_EQ(cache.GetCount(), 2u);
    EXPECT_FALSE(cache.Add({7, 11}));
    EXPECT_EQ(cache.GetCount(), 2u);
    EXPECT_EQ(cache.Find(7, nullptr)->width, 11);
    EXPECT_EQ(cache.Find(7 + 256, nullptr)->width, 20);
    const Glyph fallback{0, -1};
    // Compares addresses: a miss returns the caller's own fallback, not a copy.
    EXPECT_EQ(cache.Find(8, &fallback), &fallback);
    EXPECT_TRUE(cache.Remove(7));
    EXPECT_FALSE(cache.Remove(7));
    EXPECT_EQ(cache.GetCount(), 1u);
    cache.Clear();
    EXPECT_EQ(cache.GetCount(), 0u);
    // Key 263 was the entry left after the removal, so its absence shows that Clear emptied the
    // buckets and not just the count.
    EXPECT_EQ(cache.Find(7 + 256, nullptr), nullptr);
}

class Font : public virtual LRefCountedObject
{
};

class FontFile : public virtual LRefCountedObject
{
};

TEST(RCPtrMap, KeysByIdentityAndReplacesValues)
{
    RCPtrMap<Font, FontFile, 8> map;
    const ConstRCPtr<Font> font(new Font());
    // Alike in content but a different object, so looking it up must miss.
    const ConstRCPtr<Font> other(new Font());
    const RCPtr<FontFile> file(new FontFile());
    const RCPtr<FontFile> replacement(new FontFile());

    EXPECT_TRUE(map.Set(font, file));
    EXPECT_EQ(map.Get(font).Get(), file.Get());
    EXPECT_TRUE(map.Get(other).IsNull());
    EXPECT_FALSE(map.Set(font, replacement));
    EXPECT_EQ(map.Get(font).Get(), replacement.Get());
    // Only the local pointer is left: replacing the value dropped the map's reference.
    EXPECT_EQ(file->GetRefCount(), 1);
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_TRUE(map.Remove(font));
    EXPECT_TRUE(map.FindEntry(font).IsNull());
    // Removing the entry released the map's reference to the value as well.
    EXPECT_EQ(replacement->GetRefCount(), 1);
}

TEST(Holders, HoldAndDescribeTheirValues)
{
    const ConstRCPtr<LHolder<double>> holder = LHolder<double>::Create();
    EXPECT_EQ(*holder->Get(), 0.0);
    *holder->Get() = 2.5;
    // The write went through the pointer from Get(), so it changed the held value itself.
    EXPECT_EQ(*holder->Get(), 2.5);

    ParamDescriptor descriptor;
    descriptor.id = 1234;
    const ConstRCPtr<LParamDescriptorValuePair> pair(new LParamDescriptorValuePair(descriptor, Variant()));
    // The text is the descriptor's id alone; the empty Variant adds nothing.
    EXPECT_EQ(pair->ToString(), WString(L"1234"));

    ConstRCPtr<LRefCountedObject> copy;
    EXPECT_THROW(holder->CreateCopy(copy), std::logic_error);
    EXPECT_THROW(pair->CreateCopy(copy), std::logic_error);

    ParamValues values;
    values.SetInt32(5);
    using DeviceValues = LWrapper<ParamValues, LRefCountedObject>;
    const ConstRCPtr<DeviceValues> wrapped(new DeviceValues(values));
    // The wrapper is called like the ParamValues it was built from.
    EXPECT_EQ(wrapped->ToInt32(), 5);
}

} // namespace
} // namespace Vosk
