#pragma once
#include "AdapterHarness.h"

#include "comm/ZBProtocol.h"

#include "model/DeviceXmlLodaing.h"
#include "model/ModuleRecords.h"
#include "model/Slave.h"

#include <QDir>

// Helpers for tests that run operations on a bus of modules of the shipped device library.

// Product codes of the shipped library.
enum : quint16 {
    CodeDI16 = 0x3101,
    CodeDO16 = 0x3102,
    CodeDIO8 = 0x3103, // changeable channels
    CodeDIDO8 = 0x3104,
    CodeAI4 = 0x3201, // 4 x 16 bits
    CodeAO4 = 0x3202,
    CodeAIAO = 0x3203,
};

inline void loadShippedLibrary()
{
    QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR));
    DeviceXmlLodaing::instance()->onLoadXmlFile();
}

inline quint16 area(int start, int field)
{
    return ModuleRecords::areaWord(start, field);
}

inline SimModule busModule(int station, quint16 code, int serial, quint16 in = 0, quint16 out = 0)
{
    SimModule m;
    m.station = quint8(station);
    m.productCode = code;
    m.uuid = QByteArray::fromHex("5a06") + QByteArray(6, '\0');
    for (int i = 0; i < 4; ++i)
        m.uuid.append(char((serial >> (8 * (3 - i))) & 0xFF));
    m.inputWord = in;
    m.outputWord = out;
    m.bitSize = (code >= CodeAI4 && code <= CodeAIAO) ? 16 : 1;
    m.model = QStringLiteral("M%1").arg(serial);
    return m;
}

// Opens the adapter on `bus` and waits for the first read to be reported.
template <typename A>
bool loadBus(AdapterFixture<A> &f, const QList<SimModule> &bus, bool byteMode = false)
{
    f.sim->setModules(bus);
    f.adapter->setByteAlignment(byteMode);
    f.open();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 8000 && !f.startUpFailed()) {
        if (f.recorder->count(MSG_SLAVE_LIST_LOADED) > 0 && f.recorder->count(MSG_FORCE_STATE) > 0)
            return f.adapter->slaveList().size() == bus.size();
        QTest::qWait(5);
    }
    return false;
}

inline Slave *slaveByUuid(Adapter *a, const QByteArray &uuid)
{
    return a->findSlaveByUuid(uuid);
}

struct TimerState
{
    bool poll = false;
    bool io = false;
};

template <typename A>
TimerState timers(AdapterFixture<A> &f)
{
    TimerState t;
    f.inThread([&] {
        t.poll = f.adapter->isPollTimerActive();
        t.io = f.adapter->isIoTimerActive();
    });
    return t;
}

// The frames the firmware received since `from`, as "47/00/02" keys.
inline QStringList framesSince(const SimAdapter &sim, int from)
{
    return frameKeys(sim).mid(from);
}

// Frames with these command bytes, e.g. 0x47, in order.
inline QList<QByteArray> framesWith(const SimAdapter &sim, int command, int from = 0)
{
    QList<QByteArray> out;
    const QList<QByteArray> all = sim.framesReceived();
    for (int i = from; i < all.size(); ++i)
        if (quint8(all[i][3]) == command)
            out.append(all[i]);
    return out;
}

// From now on every request with this command byte (and sub-mode byte, when given) fails with
// `status` without reaching the firmware.
inline void failCommand(ScriptedLink *link, int command, COMM_STATUS_TYPE status, int mode = -1)
{
    link->setScript([=](const QByteArray &frame, QByteArray &response, COMM_STATUS_TYPE &st) {
        if (quint8(frame[3]) != command || (mode >= 0 && quint8(frame[5]) != mode))
            return false;
        response.clear();
        st = status;
        return true;
    });
}

// The next answer to the exit from configuration mode arrives with a bad CRC.
inline void corruptNextExitFrame(SimAdapter &sim)
{
    SimAdapter::Hook h;
    h.command = CmdMode;
    h.sub = 0x00;
    h.mode = 0xEC;
    h.occurrence = 1;
    h.faults.corruptCrc = true;
    sim.addHook(h);
}
