/*
 * Translates between module records and a module's items. Towards the bus, buildImageLocked writes
 * the CONFIG-DATA items into a record; from the bus, the apply methods take over station, status
 * and channel counts, renumber the process-data items and let parseRecordLocked fill CONFIG-DATA.
 * Items hold allocated channel counts while record fields include the area offset, so it is added
 * on the way out and taken off on the way in. Methods ending in Locked need m_lock held by the
 * caller; the rest take it themselves and must not be called under it.
 */
#include "model/Slave.h"

#include "model/SlaveInternal.h"

using namespace SlaveDetail;

namespace {

// The area's field of a 16-bit area word with `offset` taken off (at least 0), bit 7 kept.
void stripAreaOffset(quint8 *low, int offset)
{
    // With an offset of 2, 0x8A (bit 7 and field 10) becomes 0x88. A field of 0 means no channels
    // and stays 0.
    const int field = *low & 0x7F;
    if (field == 0 || offset <= 0)
        return;
    *low = quint8((*low & 0x80) | qMax(field - offset, 0));
}

// A non-zero channel field replaced by `count`, bit 7 kept.
void replaceAreaField(quint8 *low, int count)
{
    // 0x85 with a count of 16 becomes 0x90. A zero field is left alone, so an area the record does
    // not have is not brought into being.
    if ((*low & 0x7F) != 0)
        *low = quint8((*low & 0x80) | (count & 0x7F));
}

// Items get consecutive bit addresses from the word's address field, in description order.
void renumber(ItemsInfo *group, quint16 word, int channels)
{
    if (!group)
        return;
    quint16 address = quint16(ModuleRecords::areaAddress(word));
    for (ItemInfo *item : qAsConst(group->items)) {
        if (!item)
            continue;
        // Each item gets the channel count of the whole area, not a share of it.
        item->channels = quint16(channels);
        item->bitAddress = address;
        // From address 32, three items of 8 bits get 32, 40 and 48.
        address = quint16(address + item->bitLength);
    }
}

} // namespace

// The configuration image, or for a CSV row (from the second item on, starts in address units)
// the same record as the file shows it.
bool Slave::buildImageLocked(RIDURURA &record, bool withDefaults, const UserDefaults::Values &values,
                             bool csvRow) const
{
    const ItemsInfo *config = groupLocked(configDataName);
    if (!config)
        return false;
    record = RIDURURA();
    // Bit address 32 with an alignment of 16 is shown as 2 in a CSV row. The lower bound of 1
    // avoids a division by zero.
    const int unit = csvRow ? qMax(m_alignment, 1) : 1;
    for (int i = csvRow ? 1 : 0; i < config->items.size(); ++i) {
        const ItemInfo *item = config->items.at(i);
        if (!item)
            continue;
        switch (item->paramType) {
        case PARAM_SID:
            // Both stations come from the module's members, not from the item's own station.
            record.setStation(m_stationNumber);
            record.setStationToSet(m_configuredStation);
            break;
        case PARAM_INPUT:
            // The item holds the allocated count, so 8 channels with an offset of 2 go out as 10.
            record.setInputWord(ModuleRecords::areaWord(item->bitAddress / unit, item->channels + m_inputOffset));
            break;
        case PARAM_OUTPUT:
            record.setOutputWord(ModuleRecords::areaWord(item->bitAddress / unit, item->channels + m_outputOffset));
            break;
        default:
            // One parameter that cannot be written fails the whole image; the caller must then not
            // use the partly filled record.
            if (!writeParameterItemLocked(record.parameterField(), item, withDefaults, values))
                return false;
            break;
        }
    }
    // Has to come after the loop: it reads the mode from the parameters just written and replaces
    // the channel fields set from the items.
    return applyControlModeToRecordLocked(record);
}

QByteArray Slave::configImage(bool withDefaults)
{
    const UserDefaults::Values values = withDefaults ? userDefaultOverrides() : UserDefaults::Values();
    const std::lock_guard<std::mutex> lock(m_lock);
    RIDURURA record;
    // Failure is reported as an empty array.
    if (!buildImageLocked(record, withDefaults, values, false))
        return QByteArray();
    return record.toByteArray();
}

bool Slave::patchCachedConfigAfterReset(const RIDURURA &record)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    QByteArray &cached = m_configRecord;
    // A cached record too short to hold the parameter field is dropped, and that counts as
    // success.
    if (cached.size() < 32) {
        cached.clear();
        return true;
    }
    // Clears bytes 1 to 5. Byte 0, bytes 6 to 15 and whatever follows byte 31 are kept.
    for (int i = 1; i <= 5; ++i)
        cached[i] = 0;
    const QByteArray field(reinterpret_cast<const char *>(record.parameterField()), 16);
    cached.replace(16, 16, field);
    // Reads the patched bytes back, so true means the cache really holds the cleared bytes and the
    // new parameters.
    return cached.size() >= 32 && cached.mid(1, 5) == QByteArray(5, '\0') && cached.mid(16, 16) == field;
}

// Spreads a record over CONFIG-DATA. A channel field counts the allocated channels plus the area
// offset; what is kept is the allocated count, so that the next image adds the offset once again
// rather than twice.
void Slave::parseRecordLocked(VUDOREDO record, bool channelsFromRecord, bool countsReplaceFields)
{
    ItemsInfo *config = groupLocked(configDataName);
    if (!config)
        return;
    // Stored counts take precedence over stripping the offset. This path is for kinds whose
    // channels follow the record: their counts already have the offset taken off, so a field of 10
    // with a stored count of 8 becomes 8. The record is a copy, and the caller's stays unchanged.
    if (countsReplaceFields) {
        replaceAreaField(&record.bytes[2], m_inputChannelCount);
        replaceAreaField(&record.bytes[4], m_outputChannelCount);
    } else if (channelsFromRecord) {
        stripAreaOffset(&record.bytes[2], m_inputOffset);
        stripAreaOffset(&record.bytes[4], m_outputOffset);
    }
    config->parseConfigInfo(record.toByteArray(), m_channelCount, channelsFromRecord);
}

void Slave::applyWriteRecord(RIDURURA record)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_itemGroups)
        return;
    // A write record sets both station numbers to the station it assigns.
    m_stationNumber = m_configuredStation = record.stationToSet();
    parseRecordLocked(record.widened(), m_suportAsynChannel, false);
}

void Slave::applyKindWriteRecord(const KindRule &rule, const RIDURURA &record)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_itemGroups)
        return;
    m_stationNumber = m_configuredStation = record.stationToSet();
    // Kinds that do not follow the record's channels use the model's channel count for both
    // directions.
    int inputs = m_channelCount;
    int outputs = m_channelCount;
    if (rule.recordChannels) {
        // A field of 10 with an offset of 2 gives 8; a field below the offset gives 0.
        inputs = qMax(ModuleRecords::areaChannelField(record.inputWord()) - m_inputOffset, 0);
        outputs = qMax(ModuleRecords::areaChannelField(record.outputWord()) - m_outputOffset, 0);
        // A zero count leaves the stored one as it was.
        if (inputs != 0)
            m_inputChannelCount = inputs;
        if (outputs != 0)
            m_outputChannelCount = outputs;
    }
    if (rule.renumberInputs)
        renumber(groupLocked(inputGroupName), record.inputWord(), inputs);
    if (rule.renumberOutputs)
        renumber(groupLocked(outputGroupName), record.outputWord(), outputs);
    // The stored counts must be up to date by now, because with recordChannels set they replace
    // the record's channel fields.
    parseRecordLocked(record.widened(), m_suportChangeableChannel, rule.recordChannels);
    // Comes last, as it takes the mode from the CONFIG-DATA items and then overrides the counts
    // derived from the record.
    if (rule.recordChannels)
        applyControlModeLocked();
}

void Slave::applyRecordStatus(const VUDOREDO &record)
{
    // Called before m_lock is taken. The station number must already be set, since the configured
    // state below depends on it.
    updateStatus(record.statusByte1());
    const std::lock_guard<std::mutex> lock(m_lock);
    const bool allocated = ModuleRecords::areaChannelField(record.inputWord()) != 0 ||
                           ModuleRecords::areaChannelField(record.outputWord()) != 0;
    // A station number alone is not enough: station 5 with both channel fields 0 gets link state
    // 1, word 4 set to 1, and is offline.
    const bool configured = allocated && m_stationNumber != 0;
    m_linkState = configured ? 2 : 1;
    m_words.setWord(4, configured ? 0 : 1);
    // Present on the bus as well: the online rule of the status byte.
    m_online = configured && m_words.online();
}

void Slave::applyKindInfoRecord(const KindRule &rule, const VUDOREDO &record)
{
    // Takes and releases m_lock itself, so it has to run before the lock below. Status is updated
    // even for a module without item groups.
    applyRecordStatus(record);
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_itemGroups)
        return;
    const int inputField = ModuleRecords::areaChannelField(record.inputWord());
    const int outputField = ModuleRecords::areaChannelField(record.outputWord());
    // With an offset of 2, a field of 10 is stored as 10 under FieldCounts and as 8 under
    // FieldMinusOffset. A zero field keeps the stored count in both cases.
    if (rule.counts == KindRule::FieldCounts) {
        if (inputField != 0)
            m_inputChannelCount = inputField;
        if (outputField != 0)
            m_outputChannelCount = outputField;
    } else if (rule.counts == KindRule::FieldMinusOffset) {
        if (inputField != 0)
            m_inputChannelCount = qMax(inputField - m_inputOffset, 0);
        if (outputField != 0)
            m_outputChannelCount = qMax(outputField - m_outputOffset, 0);
    }
    // Taken after the stored counts were updated, so kinds that follow the record number their
    // items with the new values.
    const int inputs = rule.recordChannels ? m_inputChannelCount : m_channelCount;
    const int outputs = rule.recordChannels ? m_outputChannelCount : m_channelCount;
    if (rule.renumberInputs)
        renumber(groupLocked(inputGroupName), record.inputWord(), inputs);
    if (rule.renumberOutputs)
        renumber(groupLocked(outputGroupName), record.outputWord(), outputs);
    parseRecordLocked(record, m_suportChangeableChannel, rule.recordChannels);
    if (rule.recordChannels)
        applyControlModeLocked();
}

void Slave::setConfigData(QByteArray record)
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!m_itemGroups)
            return;
        // While the status words say online, the items are left as they are and the record is just
        // passed on.
        if (!m_words.online())
            parseRecordLocked(VUDOREDO::fromBytes(record), m_suportAsynChannel, false);
    }
    // Sent with m_lock released, so that a directly connected slot can call back into the module.
    emit sigSetConfig(record);
}

void Slave::restoreDefaultConfig()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (const ItemsInfo *config = groupLocked(configDataName)) {
        for (ItemInfo *item : config->items) {
            // Values are emptied, not replaced by defaults; bit addresses, channel counts and the
            // stations stay as they are.
            if (item)
                item->value.bytes.clear();
        }
    }
}
