#pragma once
#include <QString>
#include <QtGlobal>

// What a typed value must be before anything is sent: a whole number that its item can hold. The
// detail view, the raw table, the add-module and batch dialogs and the user default model all ask
// here, so an item takes the same values wherever it is edited.
namespace ValueRange {

enum Check {
    Fits,
    NotANumber, // empty, letters, a fraction, a sign where none is allowed
    OutOfRange  // a number, but not one the item holds
};

// The largest value an item of `bitLength` bits holds: 0 for no bits, every bit from 32 on.
quint32 bitsMax(int bitLength);
inline bool fitsBits(quint64 value, int bitLength)
{
    return value <= bitsMax(bitLength);
}
// The bits an enumeration key of an item keeps: those of its 1..31 bits, else all 32.
inline quint32 keyMask(int bitLength)
{
    return bitLength >= 1 ? bitsMax(bitLength) : 0xFFFFFFFFu;
}

// Reads `text` (blanks around it ignored) as an integer in `base` and checks it lies in
// [minimum, maximum]; `value` receives the number only when it fits.
Check read(const QString &text, qint64 minimum, qint64 maximum, qint64 *value, int base = 10);
// The same for an unsigned item value of `bitLength` bits.
Check readBits(const QString &text, int bitLength, quint32 *value, int base = 10);

// The adapter's BASIC INFO threshold, as its row names it.
constexpr int ThresholdMin = 201;
constexpr int ThresholdMax = 2999;

} // namespace ValueRange
