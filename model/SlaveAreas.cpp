/*
 * Works out where a module's inputs and outputs lie in the process image, as four 16-bit numbers
 * in one quint64. areasLocked collects them from the CONFIG-DATA items and expects its caller to
 * hold m_lock. ioAreas and ioBitLengths take that lock themselves, and as it is not recursive they
 * must not be called with it held.
 */
#include "model/Slave.h"

#include "model/SlaveInternal.h"

using namespace SlaveDetail;

namespace {

quint64 packAreas(quint16 a, quint16 b, quint16 c, quint16 d)
{
    return quint64(a) | (quint64(b) << 16) | (quint64(c) << 32) | (quint64(d) << 48);
}

} // namespace

quint64 Slave::areasLocked() const
{
    const ItemsInfo *config = groupLocked(configDataName);
    if (!config)
        return 0;
    // The description's numbers are bounded when it loads, but the channels of an item can be set
    // to anything: the product is taken in 64 bits and held at what 16 bits can say.
    auto length = [this](quint16 channels, int offset) {
        return quint16(qBound<qint64>(0, (qint64(channels) + offset) * m_bitSize, 0xFFFF));
    };
    quint16 area[4] = {0, 0, 0, 0};
    // Item 0 is skipped. Should two items have the same type, the later one wins; an area without
    // an item stays 0.
    for (int i = 1; i < config->items.size(); ++i) {
        const ItemInfo *item = config->items.at(i);
        if (!item)
            continue;
        if (item->paramType == PARAM_INPUT) {
            area[0] = item->bitAddress;
            area[1] = length(item->channels, m_inputOffset);
        } else if (item->paramType == PARAM_OUTPUT) {
            area[2] = item->bitAddress;
            area[3] = length(item->channels, m_outputOffset);
        }
    }
    return packAreas(area[0], area[1], area[2], area[3]);
}

quint64 Slave::ioAreas() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return areasLocked();
}

quint64 Slave::swapMemoryAreas() const
{
    return ioAreas();
}

quint64 Slave::ioBitLengths() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const quint64 areas = areasLocked();
    auto rounded = [this](quint16 length) {
        if (m_alignment == 1 || length % 8 == 0)
            return length;
        // 12 bits become 16. From 65529 up the sum would be 65536, which wraps to 0 in 16 bits, so
        // it is held at 65528.
        return quint16(qMin((length / 8) * 8 + 8, 0xFFF8));
    };
    return packAreas(0, rounded(areaPart(areas, 1)), 0, rounded(areaPart(areas, 3)));
}
