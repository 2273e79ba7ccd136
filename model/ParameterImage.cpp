/*
 * Edits one module record in memory. A value passes its checks before any bit is written, and
 * typed text is first turned into a number and then takes the same path as a numeric value.
 * Changes to values, areas or parameter words clear the finished mark, so finish has to come after
 * them.
 */
#include "model/ParameterImage.h"

#include "model/Slave.h"
#include "model/ValueRange.h"

ParameterImage ParameterImage::ofModule(Slave *module)
{
    ParameterImage image;
    if (!module) {
        image.m_valid = false;
        return image;
    }
    const QByteArray current = module->configImage(false);
    // The record is filled even when the size is wrong, so callers must ask isValid before relying
    // on it.
    image.m_valid = current.size() == RIDURURA::Size;
    image.m_record = RIDURURA::fromBytes(current);
    image.m_record.setStation(module->stationNumber());
    return image;
}

ParameterImage::Refusal ParameterImage::setValue(const Field &field, quint64 value)
{
    if (!field.writable)
        return ReadOnly;
    if (!ModuleRecords::isParameterRange(field.bitAddress, field.bitLength))
        return OutsideRecord;
    // Tested at 64 bits, before the cast to quint32 below could cut the high bits: 4294967297
    // would become 1.
    if (!ValueRange::fitsBits(value, field.bitLength))
        return DoesNotFit;
    ModuleRecords::writeParameter(m_record.parameterField(), field.bitAddress, field.bitLength,
                                  quint32(value));
    m_finishedFor = nullptr;
    return Accepted;
}

ParameterImage::Refusal ParameterImage::setText(const Field &field, const QString &text)
{
    if (!field.writable)
        return ReadOnly;
    if (!ModuleRecords::isParameterRange(field.bitAddress, field.bitLength))
        return OutsideRecord;
    quint32 value = 0;
    switch (ValueRange::readBits(text, field.bitLength, &value)) {
    case ValueRange::NotANumber:
        return NotANumber;
    case ValueRange::OutOfRange:
        return DoesNotFit;
    case ValueRange::Fits:
        break;
    }
    return setValue(field, value);
}

void ParameterImage::setInputArea(int bitAddress, int channelField)
{
    m_record.setInputWord(ModuleRecords::areaWord(bitAddress, channelField));
    m_finishedFor = nullptr;
}

void ParameterImage::setOutputArea(int bitAddress, int channelField)
{
    m_record.setOutputWord(ModuleRecords::areaWord(bitAddress, channelField));
    m_finishedFor = nullptr;
}

void ParameterImage::setParameterWord(int index, quint16 value)
{
    m_record.setParameterWord(index, value);
    m_finishedFor = nullptr;
}

quint32 ParameterImage::value(const Field &field) const
{
    return ModuleRecords::readParameter(m_record.parameterField(), field.bitAddress, field.bitLength);
}

bool ParameterImage::finish(const Slave &module)
{
    if (!module.applyControlModeToRecord(m_record))
        return false;
    // Only the address is kept, for the comparison in isFinishedFor; the module is not accessed
    // through it.
    m_finishedFor = &module;
    return true;
}
