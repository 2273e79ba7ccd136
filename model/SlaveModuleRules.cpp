/*
 * Handles modules whose input and output channel counts depend on a mode parameter. The mode is
 * turned into two counts by ModuleRules; these go either into a record about to be sent or into
 * the module's own counts and items. The methods ending in Locked expect m_lock to be held, and
 * the others here that touch items take it and call them.
 */
#include "model/Slave.h"

#include "model/SlaveInternal.h"

#include <utility>

using namespace SlaveDetail;

namespace {

const QString controlModeItemName = QStringLiteral("分控-同控");

} // namespace

bool Slave::isControlModeModule() const
{
    return ModuleRules::isControlModeModule(moduleIdent());
}

bool Slave::controlModeChannels(int mode, int &inputs, int &outputs) const
{
    return isControlModeModule() && ModuleRules::controlModeChannels(mode, inputs, outputs);
}

ItemInfo *Slave::controlModeItemLocked() const
{
    // Modules without a control mode get null even if an item happens to carry the name.
    if (!ModuleRules::isControlModeModule(m_moduleIdent))
        return nullptr;
    if (const ItemsInfo *config = groupLocked(configDataName)) {
        for (ItemInfo *item : config->items) {
            if (item && item->name == controlModeItemName)
                return item;
        }
    }
    return nullptr;
}

ItemInfo *Slave::controlModeItem() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return controlModeItemLocked();
}

bool Slave::applyControlModeToRecordLocked(RIDURURA &record) const
{
    // Nothing to adjust counts as success; false is kept for a control mode module whose mode
    // cannot be used.
    if (!ModuleRules::isControlModeModule(m_moduleIdent))
        return true;
    const ItemInfo *item = controlModeItemLocked();
    if (!item || !ModuleRecords::isParameterRange(item->bitAddress, item->bitLength))
        return false;
    // The mode is read from the record's parameter field, not from the item's value, so the counts
    // match what this record carries. The parameters must therefore be in the record before this
    // call.
    const int mode = int(ModuleRecords::readParameter(record.parameterField(), item->bitAddress, item->bitLength));
    int inputs = 0;
    int outputs = 0;
    if (!ModuleRules::controlModeChannels(mode, inputs, outputs))
        return false;
    // Record fields count the area offset too: 8 channels with an offset of 2 are written as 10.
    record.setInputChannelField(m_inputOffset + inputs);
    record.setOutputChannelField(m_outputOffset + outputs);
    return true;
}

bool Slave::applyControlModeToRecord(RIDURURA &record) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return applyControlModeToRecordLocked(record);
}

void Slave::applyControlModeLocked()
{
    const ItemInfo *item = controlModeItemLocked();
    if (!item)
        return;
    int inputs = 0;
    int outputs = 0;
    // An unknown mode returns before anything is changed, so the earlier counts stay in force.
    if (!ModuleRules::controlModeChannels(ZarnBase::valueToInt(item->value), inputs, outputs))
        return;
    // These are the allocated counts, without the area offset; the offset is added when a record
    // is built.
    m_inputChannelCount = m_nominalInputChannelCount = inputs;
    m_outputChannelCount = m_nominalOutputChannelCount = outputs;
    if (const ItemsInfo *config = groupLocked(configDataName)) {
        for (ItemInfo *entry : config->items) {
            if (entry && entry->paramType == PARAM_INPUT)
                entry->channels = quint16(inputs);
            else if (entry && entry->paramType == PARAM_OUTPUT)
                entry->channels = quint16(outputs);
        }
    }
    for (const auto &[name, count] : {std::pair{inputGroupName, inputs}, std::pair{outputGroupName, outputs}}) {
        const ItemsInfo *group = groupLocked(name);
        if (!group)
            continue;
        for (int i = 0; i < group->items.size(); ++i) {
            ItemInfo *entry = group->items.at(i);
            if (!entry)
                continue;
            entry->channels = quint16(count);
            // Items past the count stay in the group but are zeroed: with 16 items and a count of
            // 8, items 8 to 15 become 0. updateInputData and packOutputData stop at the count for
            // these modules, so an old value would otherwise remain.
            if (i >= count)
                ZarnBase::setValueFromInt(entry->value, 0);
        }
    }
}

void Slave::applyControlMode()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    applyControlModeLocked();
}

bool Slave::isSpeedParameter(const QString &name) const
{
    return ModuleRules::isSpeedParameter(moduleIdent(), name);
}
