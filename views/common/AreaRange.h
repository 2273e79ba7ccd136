#pragma once
#include <QtGlobal>

// The extent of a module's process-image area as the views check it before a write: the area
// starts at a bit address and covers its channel field (allocated channels plus the area offset)
// in channels of the module's bits per channel, rounded up to whole bytes in byte addressing. The
// adapter refuses an area that ends past the image or overlaps another, counting the same bits, so
// a view that uses this never offers a write the adapter will turn down for its length.
namespace AreaRange {

constexpr int ImageBits = 512;
constexpr int MaxStartBit = ImageBits - 1;
constexpr int MaxChannelField = 0x7F;

inline int lengthBits(int channelField, int bitSize, int alignment)
{
    const int bits = channelField * qMax(1, bitSize);
    if (alignment <= 1 || bits % 8 == 0)
        return bits;
    return (bits / 8 + 1) * 8;
}

inline int endBit(int startBit, int channelField, int bitSize, int alignment)
{
    return startBit + lengthBits(channelField, bitSize, alignment);
}

// True when the area lies inside the image: start 0..511, channel field 0..127, end at most 512.
inline bool fits(int startBit, int channelField, int bitSize, int alignment)
{
    return startBit >= 0 && startBit <= MaxStartBit && channelField >= 0 && channelField <= MaxChannelField
           && endBit(startBit, channelField, bitSize, alignment) <= ImageBits;
}

} // namespace AreaRange
