/*
 * Moves process data between the bus images and the items: RXPDO items are filled from the input
 * image, TXPDO items are packed into the output image, and small accessors serve single items by
 * index. Both directions use the items' bit addresses, so these must be set from a record first.
 * Item access is guarded by m_lock, which the public methods take themselves; signals and status
 * updates happen with it released.
 */
#include "model/Slave.h"

#include "model/SlaveInternal.h"

using namespace SlaveDetail;

quint32 Slave::readBits(int bitAddress, int bitLength, const QByteArray &image)
{
    return ModuleRecords::readBits(reinterpret_cast<const quint8 *>(image.constData()), image.size(),
                                   bitAddress, bitLength);
}

void Slave::writeBits(int bitAddress, int bitLength, uchar *image, uint value, int imageSize)
{
    ModuleRecords::writeBits(image, imageSize, bitAddress, bitLength, value);
}

void Slave::updateInputData(int station, AdapterStatus status, QByteArray statusBytes, QByteArray inputImage)
{
    bool ownStation = false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!m_itemGroups)
            return;
        // The station decides about the status part alone; the inputs further down are read from
        // the image in either case.
        ownStation = station == m_stationNumber;
        if (ownStation)
            m_words.setWord(6, status.force);
    }
    if (ownStation) {
        // Called between the two locked blocks, with m_lock free, as applyRecordStatus does too. A
        // missing status byte counts as 0.
        updateStatus(statusBytes.isEmpty() ? 0 : uchar(statusBytes.at(0)));
        updateExtendedStatus(statusBytes.size() < 2 ? 0 : uchar(statusBytes.at(1)));
    }
    // At most 64 bytes are used, which is bits 0 to 511.
    const QByteArray image = inputImage.left(64);
    QByteArray shared;
    int shareFlag = 0;
    int configured = 0;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (const ItemsInfo *inputs = groupLocked(inputGroupName)) {
            int count = inputs->items.size();
            // A control mode module may have more items than its mode allocates. The bound also
            // keeps a count larger than the group from running past its end.
            if (ModuleRules::isControlModeModule(m_moduleIdent))
                count = qBound(0, m_inputChannelCount, count);
            for (int i = 0; i < count; ++i) {
                ItemInfo *item = inputs->items.at(i);
                if (!item)
                    continue;
                const quint32 value = readBits(item->bitAddress, item->bitLength, image);
                ZarnBase::setValueFromInt(item->value, int(value));
                // One byte per item read, holding the low 8 bits of its value.
                shared.append(char(value & 0xFF));
            }
        }
        // Copied under the lock, because the signal is sent after it is released.
        shareFlag = m_shareFlag;
        configured = m_configuredStation;
    }
    if (shareFlag != 0)
        emit sigShareChannel(shared, configured);
}

void Slave::packOutputData(uchar *image, int size) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const ItemsInfo *outputs = groupLocked(outputGroupName);
    // Outputs go out for a configured station with link state 2; otherwise the image is left
    // untouched.
    if (!image || !outputs || m_stationNumber == 0 || m_linkState != 2)
        return;
    const quint64 areas = areasLocked();
    const int start = areaPart(areas, 2);
    // The area ends at its own length or at the end of the image, whichever is first: start 32 and
    // length 16 give 48, but a 5-byte image cuts that to 40.
    const qint64 end = qMin<qint64>(start + areaPart(areas, 3), qint64(size) * 8);
    int count = outputs->items.size();
    if (ModuleRules::isControlModeModule(m_moduleIdent))
        count = qBound(0, m_outputChannelCount, count);
    for (int i = 0; i < count; ++i) {
        const ItemInfo *item = outputs->items.at(i);
        // An item that sticks out of the area is left out whole, not cut: with an end of 48, 8
        // bits at address 44 would reach 52 and are skipped.
        if (!item || item->bitAddress < start || item->bitAddress + item->bitLength > end)
            continue;
        writeBits(item->bitAddress, item->bitLength, image, uint(ZarnBase::valueToInt(item->value)), size);
    }
}

void Slave::clearOutputData()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (const ItemsInfo *outputs = groupLocked(outputGroupName)) {
        for (ItemInfo *item : outputs->items) {
            // Zeroes the item values; an image already packed keeps its bits until packOutputData
            // runs again.
            if (item)
                ZarnBase::setValueFromInt(item->value, 0);
        }
    }
}

void Slave::setOutputValue(int index, int value)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    // An index without an item is ignored.
    if (ItemInfo *item = itemLocked(outputGroupName, index))
        ZarnBase::setValueFromInt(item->value, value);
}

QString Slave::inputValueText(int index) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const ItemInfo *item = itemLocked(inputGroupName, index);
    return item ? ZarnBase::valueToText(item->value) : QString();
}

int Slave::inputBitOffset(int index) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const ItemInfo *item = itemLocked(inputGroupName, index);
    // -1 marks a missing item, since 0 is a valid bit offset.
    return item ? item->bitAddress : -1;
}

int Slave::inputBitLength(int index) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const ItemInfo *item = itemLocked(inputGroupName, index);
    return item ? item->bitLength : -1;
}
