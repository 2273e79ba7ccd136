#pragma once
#include "comm/AdapterStatus.h"
#include "model/ItemInfo.h"
#include "model/ModuleRecords.h"
#include "model/ModuleRules.h"
#include "model/ParameterImage.h"
#include "model/UserDefaultModel.h"
#include "model/ZarnBaseXML.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <mutex>

// Twelve status words of a module, each 0 or 1 (word 6 carries the adapter's force value):
// 1 online, 2 communication abnormal, 3 parameter abnormal, 4 not configured, 5 fault present,
// 6 forced, 7 main power low, 8 isolated power abnormal, 9 fault 1, 10 fault 2,
// 11 extended fault code 1, 12 extended fault code 2.
struct SlaveStatusWords
{
    qint32 words[12] = {};

    // Numbered 1..12 as above; other numbers read 0 and write nothing.
    qint32 word(int number) const { return number >= 1 && number <= 12 ? words[number - 1] : 0; }
    void setWord(int number, qint32 value)
    {
        if (number >= 1 && number <= 12)
            words[number - 1] = value;
    }

    enum Number {
        Online = 1,
        CommunicationAbnormal,
        ParameterAbnormal,
        NotConfigured,
        FaultPresent,
        Forced,
        MainPowerLow,
        IsolatedPowerAbnormal,
        Fault1,
        Fault2,
        ExtendedFault1,
        ExtendedFault2
    };
    bool online() const { return word(Online) != 0; }
    bool communicationAbnormal() const { return word(CommunicationAbnormal) != 0; }
    bool parameterAbnormal() const { return word(ParameterAbnormal) != 0; }
    bool notConfigured() const { return word(NotConfigured) != 0; }
    bool faultPresent() const { return word(FaultPresent) != 0; }
    bool forced() const { return word(Forced) != 0; }
    bool mainPowerLow() const { return word(MainPowerLow) != 0; }
    bool isolatedPowerAbnormal() const { return word(IsolatedPowerAbnormal) != 0; }
    bool fault1() const { return word(Fault1) != 0; }
    bool fault2() const { return word(Fault2) != 0; }
    bool extendedFault1() const { return word(ExtendedFault1) != 0; }
    bool extendedFault2() const { return word(ExtendedFault2) != 0; }
};
Q_DECLARE_METATYPE(SlaveStatusWords)

// One I/O module: found on the bus of a USB adapter, or added by hand to a manual adapter. Only
// SlaveFactory makes them; the kinds differ in how they apply module records.
//
// Threads: the module lives in its adapter's thread (a manual module in the GUI thread) and the
// adapter calls the updating operations there; the views read and edit it from the GUI thread.
// Every field and every item of the parameter groups is guarded by one small lock, held only to
// copy or change them, never across a call out of the module and never while emitting. The reset
// state, the pending-change flag and the two busy tokens are atomics.
class Slave : public QObject
{
    Q_OBJECT
public:
    using ItemGroups = QMap<QString, ItemsInfo *>;
    using Token = QSharedPointer<QAtomicInt>;

    // What tells the kinds apart when they apply a record.
    struct KindRule
    {
        enum Counts {
            NoCounts,         // the channel counts are not taken from an information record
            FieldCounts,      // a non-zero channel field becomes the count as it stands
            FieldMinusOffset, // a non-zero channel field minus the area offset, at least 0
        };
        bool renumberInputs;  // RXPDO from the input word
        bool renumberOutputs; // TXPDO from the output word
        Counts counts;
        // Channels follow the record: counts from a written record, the fields replaced by the
        // counts before parsing, and the control mode applied after it.
        bool recordChannels;
    };

    explicit Slave(uchar station);
    ~Slave() override;

    // --- model --------------------------------------------------------------------------------
    // Loads the description once; false when a model is loaded already or `description` is null.
    bool loadModel(const ZarnBaseXML::Module *description);
    void unloadModel();
    bool hasModel() const;
    // The groups by name ("BASIC INFO", "CONFIG-DATA", "RXPDO", "TXPDO"); null without a model.
    // Items change in the adapter's thread: read them through inspectGroups from other threads.
    ItemGroups *itemGroups() const;
    // Runs f(const ItemGroups *groups) under the module's lock; f copies what it needs and must not
    // call back into the module.
    template <typename F>
    void inspectGroups(F &&f) const
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        f(static_cast<const ItemGroups *>(m_itemGroups));
    }
    UserDefaults::Model userDefaults() const;

    // --- identity -----------------------------------------------------------------------------
    uchar stationNumber() const { return locked(m_stationNumber); }
    uchar configuredStation() const { return locked(m_configuredStation); }
    void setStationNumber(uchar station) { store(m_stationNumber, station); }
    void setConfiguredStation(uchar station) { store(m_configuredStation, station); }
    QByteArray uuid() const { return locked(m_uuid); }
    // Stores the UUID; with a model it is also shown, in upper-case hexadecimal, in BASIC INFO.
    void setUuid(const QByteArray &uuid);
    QString moduleIdent() const { return locked(m_moduleIdent); }
    QString modelName() const { return locked(m_modelName); }
    void setModelName(const QString &name) { store(m_modelName, name); }
    QString imagePath() const { return locked(m_imagePath); }
    QString moduleClass() const { return locked(m_moduleClass); }
    int deviceType() const { return locked(m_deviceType); }
    void setDeviceType(int type) { store(m_deviceType, type); }

    // --- geometry and description flags -------------------------------------------------------
    int alignment() const { return locked(m_alignment); }
    // Address unit of the adapter (1 bits, 8 bytes); also copied into the CONFIG-DATA items from
    // the second on.
    void setAlignment(int alignment);
    int bitSize() const { return locked(m_bitSize); }
    int channelCount() const { return locked(m_channelCount); }
    int inputChannelCount() const { return locked(m_inputChannelCount); }
    int outputChannelCount() const { return locked(m_outputChannelCount); }
    void setInputChannelCount(int count) { store(m_inputChannelCount, count); }
    void setOutputChannelCount(int count) { store(m_outputChannelCount, count); }
    // The working copies the views edit: the description's counts, replaced by the control mode.
    int nominalInputChannelCount() const { return locked(m_nominalInputChannelCount); }
    int nominalOutputChannelCount() const { return locked(m_nominalOutputChannelCount); }
    void setNominalInputChannelCount(int count) { store(m_nominalInputChannelCount, count); }
    void setNominalOutputChannelCount(int count) { store(m_nominalOutputChannelCount, count); }
    int inputOffset() const { return locked(m_inputOffset); }
    int outputOffset() const { return locked(m_outputOffset); }
    int inputChannelOffs() const { return locked(m_inputChannelOffs); }
    int outputChannelOffs() const { return locked(m_outputChannelOffs); }
    int supportSpeed() const { return locked(m_supportSpeed); }
    int suportERDC3() const { return locked(m_suportERDC3); }
    int suportParame2() const { return locked(m_suportParame2); }
    bool suportChangeableChannel() const { return locked(m_suportChangeableChannel); }
    bool suportAsynChannel() const { return locked(m_suportAsynChannel); }
    QString channelList() const { return locked(m_channelList); }
    int readChannel() const { return locked(m_readChannel); }
    int shareFlag() const { return locked(m_shareFlag); }

    // --- state kept for the adapter engine ----------------------------------------------------
    bool isLocal() const { return locked(m_isLocal); }
    void setIsLocal(bool local) { store(m_isLocal, local); }
    bool onBus() const { return locked(m_onBus); }
    void setOnBus(bool onBus) { store(m_onBus, onBus); }
    bool uuidKnown() const { return locked(m_uuidKnown); }
    void setUuidKnown(bool known) { store(m_uuidKnown, known); }
    bool online() const { return locked(m_online); }
    void setOnline(bool online) { store(m_online, online); }
    bool duplicateStation() const { return locked(m_duplicateStation); }
    void setDuplicateStation(bool duplicate) { store(m_duplicateStation, duplicate); }
    // 0 no link, 1 linked but not configured, 2 configured (station set and an area allocated).
    int linkState() const { return locked(m_linkState); }
    void setLinkState(int state) { store(m_linkState, state); }
    // The 64 payload bytes of the module-information reply last read.
    QByteArray configRecord() const { return locked(m_configRecord); }
    void setConfigRecord(const QByteArray &record) { store(m_configRecord, record); }
    SlaveStatusWords statusWords() const { return locked(m_words); }
    qint32 statusWord(int number) const;
    // The module answers on the bus (status word 1), and the adapter forces it (status word 6).
    bool isStatusOnline() const { return statusWord(SlaveStatusWords::Online) != 0; }
    bool isForced() const { return statusWord(SlaveStatusWords::Forced) != 0; }
    void setStatusWord(int number, qint32 value);

    // --- busy tokens, shared by an adapter and all its modules (0 free, 1 taken) ---------------
    void setResetBusyToken(const Token &token) { store(m_resetBusyToken, token); }
    void setParamBusyToken(const Token &token) { store(m_paramBusyToken, token); }
    Token resetBusyToken() const { return locked(m_resetBusyToken); }
    Token paramBusyToken() const { return locked(m_paramBusyToken); }
    bool isResetBusy() const;
    bool isParamChangeBusy() const;
    // 0 idle, 1 running, 2 finished, 3 failed.
    int resetState() const { return m_resetState.loadAcquire(); }
    bool paramChangeActive() const { return m_paramChangeActive.loadAcquire() != 0; }

    // --- status -------------------------------------------------------------------------------
    void updateStatus(uchar statusByte1);
    void updateExtendedStatus(uchar statusByte2);
    // The decoding of updateStatus without its signals.
    void applyStatusByte(uchar statusByte1);

    // --- process data -------------------------------------------------------------------------
    // Refreshes the status words when `station` is the module's and the RXPDO values from the
    // first 64 bytes of `inputImage` (the adapter's input image; anything after it is not input).
    void updateInputData(int station, AdapterStatus status, QByteArray statusBytes, QByteArray inputImage);
    // Writes the TXPDO values into the output image, only within the module's own output area
    // and within the `size` bytes of the image; a module without station, link or output area
    // writes nothing.
    void packOutputData(uchar *image, int size = 64) const;
    void clearOutputData();
    static quint32 readBits(int bitAddress, int bitLength, const QByteArray &image);
    static void writeBits(int bitAddress, int bitLength, uchar *image, uint value, int imageSize = 64);

    // --- configuration ------------------------------------------------------------------------
    // The 22-byte configuration image, or empty when it cannot be built. With defaults the
    // parameter field carries the user defaults (else the XML defaults) instead of the current
    // values.
    QByteArray configImage(bool withDefaults);
    bool patchCachedConfigAfterReset(const RIDURURA &record);
    bool isControlModeModule() const;
    bool controlModeChannels(int mode, int &inputs, int &outputs) const;
    // The CONFIG-DATA item "分控-同控" of the control-mode module, else null. Its fields change in
    // the adapter's thread: read them through inspectGroups from other threads.
    ItemInfo *controlModeItem() const;
    bool applyControlModeToRecord(RIDURURA &record) const;
    void applyControlMode();
    // Index-taking operations ignore an index that names no item.
    void setConfigItemByText(int index, const QString &text);
    void setConfigItemAddress(int index, short address, short channels);
    bool isSpeedParameter(const QString &name) const;
    // The user's saved defaults of this model (the XML defaults when they cannot be read); empty
    // when the model has no parameter that can carry one.
    UserDefaults::Values userDefaultOverrides() const;

    // --- parameter change ---------------------------------------------------------------------
    // Applies the control-mode rule to the record, unless the image was finished for this module
    // already, and sends it; a refusal comes back as a finished signal like any other outcome.
    bool requestParamChange(RIDURURA record, qulonglong requestId);
    bool requestParamChange(ParameterImage image, qulonglong requestId);
    void finishParamChange(qulonglong requestId, QByteArray uuid, bool success, bool uncertain,
                           QString message);

    // --- reset --------------------------------------------------------------------------------
    // A finished or failed reset back to idle.
    void resetCleanState();

    // --- virtual operations -------------------------------------------------------------------
    virtual void setConfigData(QByteArray record);
    // Brings the module in line with a record that was written to it.
    virtual void applyWriteRecord(RIDURURA record);
    // Applies an information record read from the adapter (or built for a manual module).
    virtual void applyInfoRecord(VUDOREDO record) = 0;
    virtual void restoreDefaultConfig();
    virtual void setOutputValue(int index, int value);
    virtual QString inputValueText(int index) const;
    virtual int inputBitOffset(int index) const;
    virtual int inputBitLength(int index) const;
    // The module's row of the configuration CSV file; empty when it cannot be built.
    virtual QString configText(bool withUid) const;
    virtual bool applyConfigText(const QString &line);
    // Input start, input length, output start, output length (bits), lowest 16 bits first.
    virtual quint64 ioAreas() const;
    virtual quint64 ioBitLengths() const;
    virtual quint64 swapMemoryAreas() const;

signals:
    void sigAlignmentChannge(int alignment);
    void sigShareChannel(QByteArray values, int station);
    void sigShareChannel2(QByteArray values, int station);
    void sigReadChannel(int sid, int share, int channel);
    void sigRestConfig();
    void sigFaultChange();
    void sigCloseLamp();
    void sigCleanConfig(QByteArray payload);
    void sigResetStateChanged(int state);
    void sigLigthing(QByteArray uuid);
    void sigSetConfig(QByteArray record);
    void sigSetUUIDConfig(RIDURURA record, qulonglong requestId, QByteArray uuid);
    void sigUpdateStaticConfig();
    void sigParamChangeFinished(qulonglong requestId, QByteArray uuid, bool success, bool uncertain,
                                QString message);
    void sigWriteIO(int station, QByteArray data);
    void sigSetWriteIO();
    void sigUpdateIOData(int station);
    void sigDelete();
    // The project-tree caption after a change of status byte 1: the text and its colour as
    // 0xAARRGGBB. Emitted in the module's thread; the tree applies it in the GUI thread.
    void sigCaptionChanged(QString text, quint32 rgba);

public slots:
    void onStopLighting();
    void onReadChannel(int sid, int share, int channel);
    void onUpdateIOData();
    // Starts a reset; true when the payload build has been posted.
    bool cleanSlaveID();
    void executeCleanSlaveID();
    void finishCleanSlaveID(bool success);

protected:
    void applyKindWriteRecord(const KindRule &rule, const RIDURURA &record);
    void applyKindInfoRecord(const KindRule &rule, const VUDOREDO &record);
    // Status and online state of an information record.
    void applyRecordStatus(const VUDOREDO &record);

private:
    template <typename T>
    T locked(const T &field) const
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return field;
    }
    template <typename T, typename V>
    void store(T &field, const V &value)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        field = value;
    }

    // Helpers that expect m_lock to be held.
    ItemsInfo *groupLocked(const QString &name) const;
    ItemInfo *itemLocked(const QString &group, int index) const;
    ItemInfo *controlModeItemLocked() const;
    bool applyControlModeToRecordLocked(RIDURURA &record) const;
    void applyControlModeLocked();
    bool decodeStatusLocked(uchar statusByte1);
    void parseRecordLocked(VUDOREDO record, bool channelsFromRecord, bool countsReplaceFields);
    bool writeParameterItemLocked(quint8 *field, const ItemInfo *item, bool withDefaults,
                                  const UserDefaults::Values &values) const;
    bool buildImageLocked(RIDURURA &record, bool withDefaults, const UserDefaults::Values &values,
                          bool csvRow) const;
    quint64 areasLocked() const;
    void releaseGroupsLocked(bool deferred);
    void endReset(int state);
    Token resetTokenForUse() const;

    mutable std::mutex m_lock;
    bool m_isLocal = false;
    uchar m_stationNumber = 0;
    uchar m_configuredStation = 0;
    int m_alignment = 1;
    int m_bitSize = 1;
    int m_channelCount = 0;
    int m_inputChannelCount = 0;
    int m_outputChannelCount = 0;
    int m_nominalInputChannelCount = 0;
    int m_nominalOutputChannelCount = 0;
    int m_inputOffset = 0;
    int m_outputOffset = 0;
    int m_inputChannelOffs = 0;
    int m_outputChannelOffs = 0;
    int m_readChannel = -1;
    int m_shareFlag = -1;
    QByteArray m_configRecord;
    QByteArray m_uuid;
    QString m_moduleIdent;
    QString m_modelName;
    QString m_imagePath;
    QString m_moduleClass;
    SlaveStatusWords m_words;
    uchar m_statusBytes[2] = {0, 0};
    bool m_onBus = false;
    bool m_uuidKnown = false;
    bool m_online = false;
    bool m_duplicateStation = false;
    int m_linkState = 0;
    QAtomicInt m_resetState{0};
    QAtomicInt m_paramChangeActive{0};
    Token m_resetBusyToken;
    Token m_paramBusyToken;
    int m_deviceType = DEVICE_UNDEFINED;
    int m_supportSpeed = 0;
    int m_suportERDC3 = 0;
    int m_suportParame2 = 0;
    bool m_suportChangeableChannel = false;
    bool m_suportAsynChannel = false;
    QString m_channelList;
    ItemGroups *m_itemGroups = nullptr;
    UserDefaults::Model m_userDefaults;
};
