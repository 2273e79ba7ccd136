#pragma once
#include "model/ModuleRecords.h"

#include <QString>

class Slave;

// A module's configuration image on its way to one write: it starts from the module's own image,
// takes the values, the station and the areas the user chose, and applies the control-mode rule
// once when it is finished. Everything that writes a module record by hand (the detail view, the
// raw table, the add-module and batch dialogs) goes through here, so a value is refused for the
// same reasons wherever it is typed.
class ParameterImage
{
public:
    enum Refusal {
        Accepted,
        NotANumber,    // the text is no whole number
        DoesNotFit,    // a number its item's bits cannot hold
        OutsideRecord, // the item's bits lie outside the parameter field
        ReadOnly       // the item may not be written
    };

    // Where an item's value lives in the parameter field.
    struct Field
    {
        int bitAddress = 0;
        int bitLength = 0;
        bool writable = true;
    };

    ParameterImage() = default;
    explicit ParameterImage(const RIDURURA &record) : m_record(record) {}
    // The module's current image (its current station in byte 0); not valid, and zero but for the
    // station, when the module cannot build one.
    static ParameterImage ofModule(Slave *module);

    bool isValid() const { return m_valid; }

    // An item's value: refused, changing nothing, when the item is read-only, lies outside the
    // field or cannot hold the value, checked in that order.
    Refusal setValue(const Field &field, quint64 value);
    // The same for a typed decimal value; text that is no number is refused after the field's place.
    Refusal setText(const Field &field, const QString &text);
    quint32 value(const Field &field) const;

    void setStation(quint8 station) { m_record.setStation(station); }
    void setStationToSet(quint8 station) { m_record.setStationToSet(station); }
    // An area as its start bit address and channel field (allocated channels plus area offset).
    // These three may undo the control-mode rule: the image is not finished after them.
    void setInputArea(int bitAddress, int channelField);
    void setOutputArea(int bitAddress, int channelField);
    void setParameterWord(int index, quint16 value);
    int inputAddress() const { return ModuleRecords::areaAddress(m_record.inputWord()); }
    int inputChannelField() const { return ModuleRecords::areaChannelField(m_record.inputWord()); }
    int outputAddress() const { return ModuleRecords::areaAddress(m_record.outputWord()); }
    int outputChannelField() const { return ModuleRecords::areaChannelField(m_record.outputWord()); }

    // Applies `module`'s control-mode rule to the channel fields; false when the image's mode is
    // not one the module knows. A finished image keeps the module it was finished for, so a write
    // to that module does not apply the rule again.
    bool finish(const Slave &module);
    bool isFinishedFor(const Slave *module) const { return m_finishedFor && m_finishedFor == module; }

    const RIDURURA &record() const { return m_record; }
    QByteArray toByteArray() const { return m_record.toByteArray(); }

private:
    RIDURURA m_record;
    bool m_valid = true;
    const Slave *m_finishedFor = nullptr;
};
