/*
 * Implements the conversions between the two record layouts and the bit-level access to parameter
 * fields and process images. The parameter functions check the whole range first and then share
 * readBits and writeBits with the process image. Those two clip at the end of the buffer instead
 * of refusing, so a field that overruns is handled in part.
 */
#include "model/ModuleRecords.h"

#include <QCoreApplication>

#include <cstring>

namespace {

void registerRecordTypes()
{
    qRegisterMetaType<RIDURURA>("RIDURURA");
    qRegisterMetaType<VUDOREDO>("VUDOREDO");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerRecordTypes)

VUDOREDO RIDURURA::widened() const
{
    VUDOREDO wide;
    // Copying starts at byte 1 because byte 0 means different things: the current station here,
    // the status byte in the wide layout. The result therefore has status 0 and describesModule is
    // false for it.
    std::memcpy(wide.bytes + 1, bytes + 1, 5);
    std::memcpy(wide.bytes + VUDOREDO::ParameterOffset, bytes + ParameterOffset, 16);
    return wide;
}

QString VUDOREDO::moduleIdent() const
{
    return ModuleRecords::identText(productCode());
}

QString VUDOREDO::modelText() const
{
    const char *text = reinterpret_cast<const char *>(bytes + ModelOffset);
    return QString::fromUtf8(text, int(qstrnlen(text, ModelSize)));
}

void VUDOREDO::setModelText(const QByteArray &text)
{
    // Clearing first removes the tail of a longer earlier text. A text of 20 bytes or more leaves
    // no terminating zero, which is why modelText bounds its search.
    std::memset(bytes + ModelOffset, 0, ModelSize);
    std::memcpy(bytes + ModelOffset, text.constData(), size_t(qMin(text.size(), int(ModelSize))));
}

namespace ModuleRecords {

QString identText(quint16 productCode)
{
    // Product code 0x31A gives "#0000031A".
    return QStringLiteral("#0000") + QStringLiteral("%1").arg(productCode, 4, 16, QLatin1Char('0')).toUpper();
}

bool isEndMarker(const QByteArray &uuid)
{
    return uuid.size() == VUDOREDO::UuidSize && uuid.count('\0') == VUDOREDO::UuidSize;
}

bool isInvalidUuid(const QByteArray &uuid)
{
    return isEndMarker(uuid) || (uuid.size() == VUDOREDO::UuidSize && uuid.count(char(0xFF)) == VUDOREDO::UuidSize);
}

quint16 areaWord(int bitAddress, int channelField)
{
    // Address 16 with field 4 gives 0x0804. Out-of-range input wraps silently: address 512 is
    // stored as 0.
    return quint16(((bitAddress & 0x1FF) << 7) | (channelField & 0x7F));
}

bool isParameterRange(int bitAddress, int bitLength)
{
    return bitLength >= 1 && bitLength <= 32 && bitAddress >= 0 && bitAddress + bitLength <= 128;
}

quint32 readParameter(const quint8 *field, int bitAddress, int bitLength)
{
    if (!isParameterRange(bitAddress, bitLength))
        return 0;
    return readBits(field, 16, bitAddress, bitLength);
}

bool writeParameter(quint8 *field, int bitAddress, int bitLength, quint32 value)
{
    if (!isParameterRange(bitAddress, bitLength))
        return false;
    writeBits(field, 16, bitAddress, bitLength, value);
    return true;
}

quint32 readBits(const quint8 *image, int size, int bitAddress, int bitLength)
{
    if (!image || bitAddress < 0 || bitLength <= 0)
        return 0;
    const int length = qMin(bitLength, 32);
    quint32 value = 0;
    for (int i = 0; i < length; ++i) {
        // The 64-bit sum cannot overflow even for an address near the int maximum.
        const qint64 bit = qint64(bitAddress) + i;
        if (bit / 8 >= size)
            break;
        if ((image[bit / 8] >> (bit % 8)) & 1)
            value |= quint32(1) << i;
    }
    return value;
}

void writeBits(quint8 *image, int size, int bitAddress, int bitLength, quint32 value)
{
    if (!image || bitAddress < 0 || bitLength <= 0)
        return;
    const int length = qMin(bitLength, 32);
    for (int i = 0; i < length; ++i) {
        const qint64 bit = qint64(bitAddress) + i;
        if (bit / 8 >= size)
            return;
        const quint8 mask = quint8(1u << (bit % 8));
        if ((value >> i) & 1)
            image[bit / 8] |= mask;
        else
            image[bit / 8] &= quint8(~mask);
    }
}

quint8 withFlag(quint8 flags, int bit, bool set)
{
    if (bit < 0 || bit >= 8)
        return flags;
    return set ? quint8(flags | (1u << bit)) : quint8(flags & ~(1u << bit));
}

QByteArray resetPayload(const QByteArray &uuid, const RIDURURA &record)
{
    QByteArray payload = uuid + record.toByteArray();
    payload.resize(64);
    // Growing a QByteArray with resize leaves the new bytes uninitialised, so they are zeroed
    // here: from 34 on for a 12-byte UUID.
    for (int i = uuid.size() + RIDURURA::Size; i < 64; ++i)
        payload[i] = 0;
    return payload;
}

} // namespace ModuleRecords
