/*
 * Writes a module as one line of comma-separated text and takes such columns back into the
 * CONFIG-DATA items. Writing goes through the same record builder as the bus image, so it fails in
 * the same cases. Reading changes the items alone: the module's own station number and address
 * unit keep their values.
 */
#include "model/Slave.h"

#include "model/SlaveInternal.h"

#include <QStringList>

using namespace SlaveDetail;

QString Slave::configText(bool withUid) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    // The last argument asks for starts in address units instead of bits. A record that cannot be
    // built gives an empty string, not a partial row.
    RIDURURA record;
    if (!buildImageLocked(record, false, UserDefaults::Values(), true))
        return QString();
    QStringList fields;
    fields << (withUid ? m_modelName : QStringLiteral("#") + m_modelName) << QString::number(m_stationNumber)
           << QString::number(m_alignment);
    for (const quint16 word : {record.inputWord(), record.outputWord()}) {
        fields << QString::number(ModuleRecords::areaAddress(word))
               << QString::number(ModuleRecords::areaChannelField(word));
    }
    fields << m_moduleIdent;
    if (withUid)
        fields << QString::fromLatin1(m_uuid.toHex().toUpper());
    // Eight 16-bit words, low byte first: the bytes 0x34, 0x12 are written as 4660.
    const quint8 *field = record.parameterField();
    for (int i = 0; i < 8; ++i)
        fields << QString::number(field[2 * i] | (field[2 * i + 1] << 8));
    return fields.join(QLatin1Char(',')) + QLatin1Char('\n');
}

bool Slave::applyConfigText(const QString &line)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_itemGroups)
        return false;
    const QStringList columns = line.split(QLatin1Char(','));
    // A column that is absent or not a number reads as 0.
    auto column = [&columns](int i) { return columns.value(i).trimmed().toInt(); };
    // Start times unit, both from the file: taken in 64 bits, then cut to the item's 16 bits.
    auto start = [&column](int i) { return quint16(qint64(column(i)) * column(2)); };
    int next = 7;
    if (const ItemsInfo *config = groupLocked(configDataName)) {
        for (ItemInfo *item : config->items) {
            if (!item)
                continue;
            switch (item->paramType) {
            case PARAM_SID:
                item->station = qint16(column(1));
                break;
            case PARAM_INPUT:
                // Column 3 times the unit in column 2: a start of 4 with unit 16 gives bit address
                // 64.
                item->bitAddress = start(3);
                break;
            case PARAM_OUTPUT:
                item->bitAddress = start(5);
                break;
            default:
                item->value.bytes = QByteArray(1, char(column(next++)));
                break;
            }
        }
    }
    return true;
}
