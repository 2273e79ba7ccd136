/*
 * Defines the limits of bit fields and checks typed numbers against them; readBits is read with
 * the range 0 to bitsMax.
 */
#include "model/ValueRange.h"

namespace ValueRange {

quint32 bitsMax(int bitLength)
{
    if (bitLength <= 0)
        return 0;
    // Shifting a 32-bit value by 32 is undefined, so full width is handled apart; 12 bits give
    // 4095.
    return bitLength >= 32 ? 0xFFFFFFFFu : (quint32(1) << bitLength) - 1;
}

Check read(const QString &text, qint64 minimum, qint64 maximum, qint64 *value, int base)
{
    QString digits = text.trimmed();
    if (base == 16 && digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok, base);
    if (!ok) {
        // Digits too many for 64 bits are still a number, only far out of range.
        bool unsignedOk = false;
        digits.toULongLong(&unsignedOk, base);
        return unsignedOk ? OutOfRange : NotANumber;
    }
    // A negative entry parses, so -5 for an unsigned item is OutOfRange, not NotANumber.
    if (number < minimum || number > maximum)
        return OutOfRange;
    if (value)
        *value = number;
    return Fits;
}

Check readBits(const QString &text, int bitLength, quint32 *value, int base)
{
    qint64 number = 0;
    const Check check = read(text, 0, qint64(bitsMax(bitLength)), &number, base);
    // The caller's value stays untouched unless the number fits.
    if (check == Fits && value)
        *value = quint32(number);
    return check;
}

} // namespace ValueRange
