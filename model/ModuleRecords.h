#pragma once
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <cstring>

struct VUDOREDO;

// Fixed-layout module records. Every multi-byte number in them is little-endian.
//
// Area word (16 bits): bits 0..6 the channel field (allocated channels plus the module's area
// offset, 0 = no area), bits 7..15 the start of the area as a bit address 0..511 in the 512-bit
// process image. The address unit of the adapter never scales the stored or sent address.
//
// Parameter field (128 bits): bit k is bit k % 8 of byte k / 8; a value is stored least significant
// bit first from its item's bit address.

// Bytes and area words shared by both records: the input word at 2..3, the output word at 4..5.
template <typename Record, int N>
struct ModuleRecordBytes
{
    enum { Size = N };
    quint8 bytes[N] = {};

    // The first N bytes of `data`, zero-filled when it is shorter.
    static Record fromBytes(const QByteArray &data)
    {
        Record record;
        std::memcpy(record.bytes, data.constData(), size_t(qMin(data.size(), N)));
        return record;
    }
    QByteArray toByteArray() const { return QByteArray(reinterpret_cast<const char *>(bytes), N); }

    quint16 inputWord() const { return word(2); }
    quint16 outputWord() const { return word(4); }
    void setInputWord(quint16 value) { setWord(2, value); }
    void setOutputWord(quint16 value) { setWord(4, value); }
    // The channel field alone (bits 0..6 of the word), the start address kept.
    void setInputChannelField(int field) { setChannelField(2, field); }
    void setOutputChannelField(int field) { setChannelField(4, field); }

    bool operator==(const ModuleRecordBytes &other) const { return std::memcmp(bytes, other.bytes, N) == 0; }
    bool operator!=(const ModuleRecordBytes &other) const { return !(*this == other); }

protected:
    void setChannelField(int offset, int field)
    {
        bytes[offset] = quint8((bytes[offset] & 0x80) | (field & 0x7F));
    }
    quint16 word(int offset) const { return quint16(bytes[offset] | (bytes[offset + 1] << 8)); }
    void setWord(int offset, quint16 value)
    {
        bytes[offset] = quint8(value & 0xFF);
        bytes[offset + 1] = quint8(value >> 8);
    }
};

// The 22-byte configuration write record, also the configuration image of a module.
struct RIDURURA : ModuleRecordBytes<RIDURURA, 22>
{
    enum { ParameterOffset = 6, ParameterWords = 8 };

    quint8 station() const { return bytes[0]; }
    quint8 stationToSet() const { return bytes[1]; }
    void setStation(quint8 station) { bytes[0] = station; }
    void setStationToSet(quint8 station) { bytes[1] = station; }
    quint8 *parameterField() { return bytes + ParameterOffset; }
    const quint8 *parameterField() const { return bytes + ParameterOffset; }
    // The parameter field as eight little-endian words, 0..7; other indexes read 0 and write nothing.
    quint16 parameterWord(int index) const
    {
        return index >= 0 && index < ParameterWords ? word(ParameterOffset + 2 * index) : 0;
    }
    void setParameterWord(int index, quint16 value)
    {
        if (index >= 0 && index < ParameterWords)
            setWord(ParameterOffset + 2 * index, value);
    }

    // The record in the 66-byte layout: station to set and both words at 1..5, the parameter
    // field at 16..31, every other byte 0 (the current station is not carried).
    VUDOREDO widened() const;
};

// The 66-byte module information and configuration record: the 64 payload bytes of the adapter's
// module information reply, then two reserved bytes.
struct VUDOREDO : ModuleRecordBytes<VUDOREDO, 66>
{
    enum {
        PayloadSize = 64,
        StatusByte2Offset = 7,
        ParameterOffset = 16,
        UuidOffset = 32,
        UuidSize = 12,
        ModelOffset = 44,
        ModelSize = 20
    };

    // The record of the 64 payload bytes of an information or UUID-scan answer; anything past them
    // is not the record's, and the two reserved bytes stay 0.
    static VUDOREDO fromPayload(const QByteArray &payload) { return fromBytes(payload.left(PayloadSize)); }
    QByteArray payload() const { return QByteArray(reinterpret_cast<const char *>(bytes), PayloadSize); }

    // Byte 0: bit 0 the module answers (0 = no module behind this record).
    quint8 statusByte1() const { return bytes[0]; }
    quint8 station() const { return bytes[1]; }
    // An information answer names the station it was asked for, whatever byte 1 says.
    void setStation(quint8 station) { bytes[1] = station; }
    quint8 relayLevel() const { return bytes[6]; }
    quint8 statusByte2() const { return bytes[StatusByte2Offset]; }
    quint16 productCode() const { return word(8); }
    void setProductCode(quint16 code) { setWord(8, code); }
    quint8 hardwareVersion() const { return bytes[10]; }
    quint8 appVersion() const { return bytes[11]; }
    quint8 inputDescription() const { return bytes[12]; }
    quint8 outputDescription() const { return bytes[13]; }
    // The control register bytes 14 and 15 as they stand, the first in the low byte.
    quint16 controlRegister() const { return word(14); }
    // The parameter field as eight little-endian words, 0..7; other indexes read 0.
    quint16 parameterWord(int index) const
    {
        return index >= 0 && index < 8 ? word(ParameterOffset + 2 * index) : 0;
    }
    // "#0000" and the product code as four upper-case hexadecimal digits.
    QString moduleIdent() const;
    const quint8 *parameterField() const { return bytes + ParameterOffset; }
    QByteArray uuid() const { return QByteArray(reinterpret_cast<const char *>(bytes + UuidOffset), UuidSize); }
    // The model text of bytes 44..63, up to the first zero byte.
    QString modelText() const;
    // Stores up to the first 20 bytes of `text` there, zero-filling the rest.
    void setModelText(const QByteArray &text);
    // A present module with a product code: the records a module is made from.
    bool describesModule() const { return statusByte1() != 0 && productCode() != 0; }
};

Q_DECLARE_METATYPE(RIDURURA)
Q_DECLARE_METATYPE(VUDOREDO)

namespace ModuleRecords {

QString identText(quint16 productCode);
// The all-zero UUID ends a UUID scan.
bool isEndMarker(const QByteArray &uuid);
// No module carries the end marker or the all-0xFF UUID.
bool isInvalidUuid(const QByteArray &uuid);

quint16 areaWord(int bitAddress, int channelField);
inline int areaAddress(quint16 word) { return word >> 7; }
inline int areaChannelField(quint16 word) { return word & 0x7F; }

// True when a field of `bitLength` bits at `bitAddress` fits the 128-bit parameter field.
bool isParameterRange(int bitAddress, int bitLength);
// The value of a parameter-field item; 0 outside the field.
quint32 readParameter(const quint8 *field, int bitAddress, int bitLength);
// Writes the low `bitLength` bits of `value`; false, writing nothing, outside the field.
bool writeParameter(quint8 *field, int bitAddress, int bitLength, quint32 value);

// Process-image bit fields (bit n is bit n % 8 of byte n / 8). A read takes up to 32 bits; bits
// beyond the image read as 0. A write touches only bits inside the `size` bytes of the image.
quint32 readBits(const quint8 *image, int size, int bitAddress, int bitLength);
void writeBits(quint8 *image, int size, int bitAddress, int bitLength, quint32 value);

// The adapter's BASIC INFO flag byte with flag `bit` (0..7) set or cleared, the others kept; another
// bit number changes nothing.
quint8 withFlag(quint8 flags, int bit, bool set);

// The 64-byte reset payload: the UUID as the module holds it, then the record, zero-filled or cut.
QByteArray resetPayload(const QByteArray &uuid, const RIDURURA &record);

} // namespace ModuleRecords
