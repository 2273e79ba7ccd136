/*
 * Plays the adapter's end of a request and answer exchange. handleOutputReport joins two output
 * reports into a 72-byte frame, records it, picks its faults and passes it to answer, which
 * updates the module table, parameters and mode flags and builds the response. That response is
 * sealed with a CRC, bent by the faults, cut in two by inputReports and queued. Setters and
 * getters reach the same state from outside, so m_stateMutex guards it all. A first report must
 * come before its second, and a scan start rewinds the cursor that the scan reads advance.
 */
#include "sim/SimAdapter.h"

#include "comm/FirmwareConstants.h"
#include "comm/ZBProtocol.h"

#include <QMutexLocker>

namespace {
constexpr int ReportSize = 65;

// Low byte first: the bytes 34 12 in hex read as 0x1234. Where char is signed, a byte of 0x80 or
// more would be sign-extended without the quint8 casts and fill the high byte with ones.
quint16 word(const QByteArray &f, int at) { return quint16(quint8(f[at]) | (quint8(f[at + 1]) << 8)); }
void putWord(QByteArray &f, int at, quint16 v)
{
    f[at] = char(v & 0xFF);
    f[at + 1] = char(v >> 8);
}
// A guard word takes the place of the two sub bytes, low byte first: a guard of 0x1234 matches
// sub-command 0x34 with sub-mode 0x12.
bool guardIs(const QByteArray &f, quint16 guard)
{
    return quint8(f[ZBFrame::SubCommand]) == (guard & 0xFF) && quint8(f[ZBFrame::SubMode]) == (guard >> 8);
}
bool sameUuid(const QByteArray &a, const QByteArray &b) { return a.left(12) == b.left(12); }

// Bits count from the lowest bit of byte 0, so n = 10 is bit 2 of byte 1. A bit past the end of
// the array reads as 0.
bool bitAt(const QByteArray &bytes, int n) { return n / 8 < bytes.size() && ((quint8(bytes[n / 8]) >> (n % 8)) & 1); }
void putBit(QByteArray &bytes, int n, bool on)
{
    if (n / 8 >= bytes.size())
        return;
    const quint8 mask = quint8(1u << (n % 8));
    bytes[n / 8] = char(on ? (quint8(bytes[n / 8]) | mask) : (quint8(bytes[n / 8]) & ~mask));
}
// First bit and bit count of an area word of a module; bits past the 512-bit image are not there.
int areaStart(quint16 areaWord) { return areaWord >> 7; }
// The low seven bits count channels. 0x0408 starts at bit 8 with 8 channels, which makes 128 bits
// at bitSize 16. 0xFC10 starts at bit 504 with 16 channels, so at bitSize 1 its 16 bits are cut to
// the 8 left in the image.
int areaBits(quint16 areaWord, int bitSize)
{
    const int bits = (areaWord & 0x7F) * qMax(1, bitSize);
    return qMax(0, qMin(bits, 512 - areaStart(areaWord)));
}
} // namespace

// Bytes 6 and 10 to 15 stay zero. bitSize, hasProcessData and inputData have no place in the
// record, so a module rebuilt by fromRecord has their defaults.
QByteArray SimModule::record() const
{
    QByteArray r(64, '\0');
    r[0] = char(status1);
    r[1] = char(station);
    putWord(r, 2, inputWord);
    putWord(r, 4, outputWord);
    r[7] = char(status2);
    putWord(r, 8, productCode);
    for (int i = 0; i < 16 && i < params.size(); ++i)
        r[16 + i] = params[i];
    for (int i = 0; i < 12 && i < uuid.size(); ++i)
        r[32 + i] = uuid[i];
    // The field holds 20 bytes; a character is never cut in half.
    QByteArray text;
    // Stops at the first character that does not fit, even if a later one would: with 18 bytes
    // used, a 3-byte character would make 21, so the text ends at 18. A surrogate pair is
    // converted as one unit because its halves have no UTF-8 form of their own.
    for (const QChar *c = model.constData(); !c->isNull(); ++c) {
        const int width = c->isHighSurrogate() ? 2 : 1;
        const QByteArray next = QString(c, width).toUtf8();
        if (text.size() + next.size() > 20)
            break;
        text += next;
        c += width - 1;
    }
    for (int i = 0; i < text.size(); ++i)
        r[44 + i] = text[i];
    return r;
}

// Short input is padded with zeros and long input cut, so the fixed offsets below exist for input
// of any length. The model ends at its first zero byte, or after 20 bytes when the field is full.
SimModule SimModule::fromRecord(const QByteArray &record64)
{
    QByteArray r = record64.leftJustified(64, '\0', true);
    SimModule m;
    m.status1 = quint8(r[0]);
    m.station = quint8(r[1]);
    m.inputWord = word(r, 2);
    m.outputWord = word(r, 4);
    m.status2 = quint8(r[7]);
    m.productCode = word(r, 8);
    m.params = r.mid(16, 16);
    m.uuid = r.mid(32, 12);
    m.model = QString::fromUtf8(r.mid(44, 20).constData(), qstrnlen(r.constData() + 44, 20));
    return m;
}

SimAdapter::SimAdapter(const QString &serialNumber) : SimHidDevice(serialNumber)
{
    manufacturer = std::wstring(L"VozaVUD");
    product = std::wstring(L"VozaVUD USB Adapter");
}

// Holds the state mutex until the end of the enclosing scope. QMutex is not recursive by default,
// so code under LOCKED must not call another method that uses LOCKED; it would wait for itself.
#define LOCKED QMutexLocker lock(&m_stateMutex)

void SimAdapter::setDeviceName(const QString &name) { LOCKED; m_deviceName = name; }
void SimAdapter::setHardwareCode(quint16 code) { LOCKED; m_hardwareCode = code; }
void SimAdapter::setVersions(const QByteArray &boot3, const QByteArray &application3)
{
    LOCKED;
    // Exactly three bytes are kept, because the device-information answer reads indexes 0 to 2
    // without a size check.
    m_bootVersion = boot3.left(3).leftJustified(3, '\0');
    m_appVersion = application3.left(3).leftJustified(3, '\0');
}
void SimAdapter::setStatusByte(quint8 status) { LOCKED; m_status = status; }
quint8 SimAdapter::statusByte() const { LOCKED; return m_status; }
void SimAdapter::setBusy(int statusReads, const QList<quint16> &progress)
{
    LOCKED;
    m_busyReads = statusReads;
    m_busyIndex = 0;
    // The list must not be empty: the status read clamps its index to size - 1, which would be -1.
    m_busyProgress = progress.isEmpty() ? QList<quint16>{0} : progress;
}
void SimAdapter::setBusyAfterParameterSave(int statusReads) { LOCKED; m_busyAfterSave = statusReads; }
void SimAdapter::setPowerAndTemperature(quint8 watts, quint8 celsius) { LOCKED; m_power = watts; m_temperature = celsius; }
void SimAdapter::setParameters(quint8 flags, quint16 threshold) { LOCKED; m_flags = flags; m_threshold = threshold; }
quint8 SimAdapter::parameterFlags() const { LOCKED; return m_flags; }
quint16 SimAdapter::threshold() const { LOCKED; return m_threshold; }
quint8 SimAdapter::savedParameterFlags() const { LOCKED; return m_savedFlags; }
quint16 SimAdapter::savedThreshold() const { LOCKED; return m_savedThreshold; }
int SimAdapter::parameterSaves() const { LOCKED; return m_parameterSaves; }
void SimAdapter::setModules(const QList<SimModule> &modules) { LOCKED; m_modules = modules; }
QList<SimModule> SimAdapter::modules() const { LOCKED; return m_modules; }
void SimAdapter::addModule(const SimModule &module) { LOCKED; m_modules.append(module); }

int SimAdapter::indexOf(const QByteArray &uuid) const
{
    LOCKED;
    for (int i = 0; i < m_modules.size(); ++i)
        if (sameUuid(m_modules[i].uuid, uuid))
            return i;
    return -1;
}

// indexOf takes the mutex itself, so it has to run before LOCKED here and in the other methods
// that look up a module by UUID. With repeated UUIDs the first one in the table is removed.
bool SimAdapter::removeModule(const QByteArray &uuid)
{
    const int i = indexOf(uuid);
    LOCKED;
    if (i < 0)
        return false;
    m_modules.removeAt(i);
    return true;
}

bool SimAdapter::setModuleStation(const QByteArray &uuid, quint8 station)
{
    const int i = indexOf(uuid);
    LOCKED;
    if (i < 0)
        return false;
    m_modules[i].station = station;
    return true;
}

void SimAdapter::setEndlessScan(EndlessScan mode) { LOCKED; m_endless = mode; }
void SimAdapter::setSilentOnUnknownUuid(bool silent) { LOCKED; m_silentOnUnknownUuid = silent; }
bool SimAdapter::inConfigurationMode() const { LOCKED; return m_configMode; }
bool SimAdapter::isForced() const { LOCKED; return m_forced; }
QByteArray SimAdapter::lampUuid() const { LOCKED; return m_lampUuid; }
QList<SimModule> SimAdapter::savedModules() const { LOCKED; return m_savedModules; }
int SimAdapter::configurationSaves() const { LOCKED; return m_configSaves; }
QByteArray SimAdapter::outputImage() const { LOCKED; return m_outputs; }
void SimAdapter::setInputImage(const QByteArray &image64) { LOCKED; m_inputs = image64.leftJustified(64, '\0', true); }

bool SimAdapter::setModuleInputs(const QByteArray &uuid, const QByteArray &inputData)
{
    const int i = indexOf(uuid);
    LOCKED;
    if (i < 0)
        return false;
    m_modules[i].inputData = inputData;
    return true;
}

// An output word of 0x0408 at bitSize 1 covers bits 8 to 15, so the result is one byte equal to
// byte 1 of the output image. An unknown UUID and an area of no channels both give an empty array.
QByteArray SimAdapter::moduleOutputs(const QByteArray &uuid) const
{
    const int i = indexOf(uuid);
    LOCKED;
    if (i < 0)
        return QByteArray();
    const SimModule &m = m_modules[i];
    const int start = areaStart(m.outputWord);
    const int bits = areaBits(m.outputWord, m.bitSize);
    QByteArray out((bits + 7) / 8, '\0');
    for (int b = 0; b < bits; ++b)
        putBit(out, b, bitAt(m_outputs, start + b));
    return out;
}

// The caller must hold the mutex. Modules without a station add nothing, and input data shorter
// than its area leaves the rest of the area as set by setInputImage. Where areas overlap, the
// module later in the table wins.
QByteArray SimAdapter::inputImageLocked() const
{
    QByteArray image = m_inputs;
    for (const SimModule &m : m_modules) {
        if (m.station == 0 || m.inputData.isEmpty())
            continue;
        const int start = areaStart(m.inputWord);
        const int bits = qMin(areaBits(m.inputWord, m.bitSize), int(m.inputData.size()) * 8);
        for (int b = 0; b < bits; ++b)
            putBit(image, start + b, bitAt(m.inputData, b));
    }
    return image;
}
void SimAdapter::setFaults(const Faults &faults) { LOCKED; m_faults = faults; }
SimAdapter::Faults SimAdapter::faults() const { LOCKED; return m_faults; }
void SimAdapter::addHook(const Hook &hook) { LOCKED; m_hooks.append(hook); }
void SimAdapter::clearHooks() { LOCKED; m_hooks.clear(); }
QList<SimAdapter::Request> SimAdapter::requests() const { LOCKED; return m_requests.items(); }
qint64 SimAdapter::requestCount() const { LOCKED; return m_requests.total(); }
void SimAdapter::setRequestHistoryLimit(int frames) { LOCKED; m_requests.setLimit(frames); }
int SimAdapter::requestHistoryLimit() const { LOCKED; return m_requests.limit(); }

QList<QByteArray> SimAdapter::framesReceived() const
{
    LOCKED;
    QList<QByteArray> frames;
    for (const Request &r : m_requests.items())
        frames.append(r.frame);
    return frames;
}

void SimAdapter::clearFramesReceived() { LOCKED; m_requests.clear(); }
QStringList SimAdapter::protocolViolations() const { LOCKED; return m_violations; }
void SimAdapter::violation(const QString &text) { LOCKED; m_violations.append(text); }

void SimAdapter::onClosed(int)
{
    LOCKED;
    // Without this, a second report sent after reopening would be joined to a first half from
    // before the close.
    m_haveFirstHalf = false;
}

// A matching hook replaces the general faults as a whole instead of adding to them, and the last
// matching hook wins. Its edit is taken over only if it has one, so an edit from an earlier
// matching hook can remain.
SimAdapter::Faults SimAdapter::faultsFor(const QByteArray &request, std::function<void(QByteArray &)> *edit)
{
    LOCKED;
    Faults f = m_faults;
    for (Hook &h : m_hooks) {
        if ((h.command >= 0 && h.command != quint8(request[ZBFrame::Command]))
            || (h.sub >= 0 && h.sub != quint8(request[ZBFrame::SubCommand]))
            || (h.mode >= 0 && h.mode != quint8(request[ZBFrame::SubMode])))
            continue;
        // Counted before the occurrence test, so an occurrence of 2 skips the first match, applies
        // to the second and skips the third.
        ++h.matched;
        if (h.occurrence != 0 && h.occurrence != h.matched)
            continue;
        f = h.faults;
        if (h.edit)
            *edit = h.edit;
    }
    return f;
}

// Byte 0 is the report id, byte 1 the marker and byte 2 the announced length; data starts at byte
// 3. A wrong length or padding is noted as a violation but does not stop the request, since fixed
// counts of 62 and 10 bytes are taken.
void SimAdapter::handleOutputReport(int, const QByteArray &report)
{
    if (report.size() != ReportSize || report[0] != 0) {
        violation(QStringLiteral("report of %1 bytes or with a report id").arg(report.size()));
        return;
    }
    const quint8 marker = quint8(report[1]);
    const int count = quint8(report[2]);
    if (marker == 0xEC) {
        if (count != 62)
            violation(QStringLiteral("first report announces %1 bytes").arg(count));
        LOCKED;
        m_firstHalf = report.mid(3, 62);
        m_haveFirstHalf = true;
        return;
    }
    if (marker != 0xEE) {
        violation(QStringLiteral("unknown report marker %1").arg(marker, 2, 16, QLatin1Char('0')));
        return;
    }
    if (count != 10)
        violation(QStringLiteral("second report announces %1 bytes").arg(count));
    if (report.mid(13).count('\0') != report.size() - 13)
        violation(QStringLiteral("second report not zero-padded"));
    QByteArray frame;
    {
        LOCKED;
        if (!m_haveFirstHalf) {
            // Appended directly because violation() would lock the mutex this block already holds.
            m_violations.append(QStringLiteral("second report without a first"));
            return;
        }
        m_haveFirstHalf = false;
        frame = m_firstHalf + report.mid(3, 10);
        m_requests.append({nowMs(), frame});
    }
    std::function<void(QByteArray &)> edit;
    // Looked up before the CRC check because answerBadRequestCrc decides what a bad CRC leads to.
    // Requests with a bad CRC therefore count as hook matches too.
    const Faults f = faultsFor(frame, &edit);
    if (!frameCrcValid(frame)) {
        violation(QStringLiteral("request with a bad CRC"));
        if (!f.answerBadRequestCrc)
            return;
    }
    // Returning before answer() means a swallowed request also leaves the module table and
    // parameters unchanged.
    if (f.noAnswer)
        return;
    QByteArray response = answer(frame);
    if (response.isEmpty())
        return;
    if (f.answerCommand >= 0)
        response[ZBFrame::Command] = char(f.answerCommand);
    if (edit)
        edit(response);
    // Sealing comes after the command override and the edit, so those changes travel under a
    // matching CRC. The two CRC faults below must follow it, or sealing would undo them.
    response = ZBProtocol::packFrame(response.left(ZBFrame::CrcHigh), response.mid(ZBFrame::Payload, ZBFrame::PayloadSize));
    if (f.crcLowByteFirst)
        response = response.left(ZBFrame::CrcHigh) + response.mid(ZBFrame::CrcLow, 1) + response.mid(ZBFrame::CrcHigh, 1);
    if (f.corruptCrc)
        response[ZBFrame::Payload] = char(response[ZBFrame::Payload] ^ 0x5A);

    QList<QByteArray> reports = inputReports(response);
    if (f.firstReportStarts1E)
        reports[0][0] = char(0x1E);
    reports[0].resize(qMax(0, f.firstReportLength));
    reports[1].resize(qMax(0, f.secondReportLength));
    const int delay = latencyMs() + f.delayMs;
    queueInput(reports[0], delay);
    if (!f.dropSecondReport)
        queueInput(reports[1], delay);
}

// Input reports carry no report id, so the marker sits at byte 0, not at byte 1 as in output
// reports. The frame needs at least 72 bytes: 62 go into the first report and 10 into the second.
QList<QByteArray> SimAdapter::inputReports(const QByteArray &frame)
{
    QByteArray first(64, '\0'), second(64, '\0');
    first[0] = char(0xEC);
    first[1] = char(62);
    second[0] = char(0xEE);
    second[1] = char(10);
    for (int i = 0; i < 62; ++i)
        first[2 + i] = frame[i];
    for (int i = 0; i < 10; ++i)
        second[2 + i] = frame[62 + i];
    return {first, second};
}

QByteArray SimAdapter::answer(const QByteArray &request)
{
    LOCKED;
    bool silent = false;
    QByteArray response = answerLocked(request, &silent);
    return silent ? QByteArray() : response;
}

// Starts from zeros with the command and both sub bytes echoed, so an unknown command, or a write
// that finds no module, still gets a plain echo. The CRC bytes are left zero for the caller to
// fill. The mutex must be held.
QByteArray SimAdapter::answerLocked(const QByteArray &request, bool *silent)
{
    const quint8 cmd = quint8(request[ZBFrame::Command]);
    const quint8 sub = quint8(request[ZBFrame::SubCommand]);
    const quint8 mode = quint8(request[ZBFrame::SubMode]);
    QByteArray f(ZBFrame::Size, '\0');
    f[ZBFrame::Head0] = char(0x01);
    f[ZBFrame::Head2] = char(0xFE);
    f[ZBFrame::Command] = char(cmd);
    f[ZBFrame::SubCommand] = char(sub);
    f[ZBFrame::SubMode] = char(mode);
    auto putRecord = [&](const QByteArray &record) {
        for (int i = 0; i < 64; ++i)
            f[6 + i] = record[i];
    };
    // Stands in for indexOf, which would lock the mutex again.
    auto findUuid = [&](const QByteArray &uuid) {
        for (int i = 0; i < m_modules.size(); ++i)
            if (sameUuid(m_modules[i].uuid, uuid))
                return i;
        return -1;
    };
    // Taken before the command runs: the status read that uses up the last busy count still
    // reports busy, while a parameter save that starts a busy period does not report it in its own
    // answer.
    bool busy = m_busyReads > 0;

    switch (cmd) {
    case CmdDeviceInfo: {
        const QByteArray name = m_deviceName.toUtf8().left(31);
        for (int i = 0; i < name.size(); ++i)
            f[6 + i] = name[i];
        f[54] = char(m_hardwareCode & 0xFF);
        f[55] = char(m_hardwareCode >> 8);
        for (int i = 0; i < 3; ++i) {
            f[57 + i] = m_bootVersion[i];
            f[61 + i] = m_appVersion[i];
        }
        break;
    }
    case CmdPower:
        f[4] = char(m_power);
        f[5] = char(m_temperature);
        break;
    case CmdReadParams:
        f[4] = char(m_flags);
        putWord(f, 6, m_threshold);
        break;
    case CmdLeaveForce:
        m_forced = false;
        break;
    case CmdStatus:
        if (mode == 0x80) {
            if (busy) {
                // The last value repeats: with {10, 50} and three busy reads the answers are 10,
                // 50 and 50. Progress has 12 bits and replaces the echoed sub bytes, so 0x0234 is
                // sent as 0x34 and 0x02.
                const quint16 progress = m_busyProgress.at(qMin(m_busyIndex++, m_busyProgress.size() - 1));
                f[4] = char(progress & 0xFF);
                f[5] = char((progress >> 8) & 0x0F);
                --m_busyReads;
            }
            int stationed = 0, unstationed = 0;
            for (const SimModule &m : m_modules) {
                if (m.station == 0) {
                    ++unstationed;
                    continue;
                }
                ++stationed;
                const int bit = m.station - 1;
                // The map fills bytes 7 to 22, with station 1 in the lowest bit; station 10 is bit
                // 1 of byte 8. Stations above 128 have no bit but are still in the count at byte
                // 6.
                if (bit < 128)
                    f[7 + bit / 8] = char(quint8(f[7 + bit / 8]) | (1 << (bit % 8)));
            }
            f[6] = char(stationed);
            f[23] = char(unstationed);
        } else if (mode == 0x02) {
            for (const SimModule &m : m_modules) {
                if (m.station == sub) {
                    putRecord(m.record());
                    break;
                }
            }
        }
        break;
    case CmdUuid:
        if (sub == 0x06) {
            // One record per read. With two modules the third read keeps its zero payload, which
            // marks the end of the scan unless an endless mode fills it.
            if (m_scanCursor < m_modules.size()) {
                putRecord(m_modules[m_scanCursor++].record());
            } else if (m_endless == EndlessScan::RepeatLast && !m_modules.isEmpty()) {
                putRecord(m_modules.last().record());
            } else if (m_endless == EndlessScan::NewUuids) {
                SimModule invented;
                invented.productCode = 0x1001;
                invented.uuid = QByteArray(8, '\x7A');
                // The counter fills the last four UUID bytes, low byte first, and is not reset by
                // a new scan, so later scans do not repeat earlier UUIDs until it wraps.
                const quint32 n = ++m_inventedUuids;
                for (int i = 0; i < 4; ++i)
                    invented.uuid.append(char((n >> (8 * i)) & 0xFF));
                putRecord(invented.record());
            }
        } else if (sub == 0x10) {
            m_lampUuid = request.mid(6, 12);
        }
        break;
    case CmdParam:
        if (guardIs(request, FirmwareConstants::GuardSaveParameters)) {
            m_savedFlags = m_flags;
            m_savedThreshold = m_threshold;
            ++m_parameterSaves;
            if (m_busyAfterSave > 0) {
                m_busyReads = m_busyAfterSave;
                m_busyIndex = 0;
                m_busyProgress = {0};
            }
        } else if (mode == 0x00) {
            m_flags = sub;
            // The flags are set by each such write, but the threshold changes only when its own
            // guard word follows it in the payload.
            if (word(request, 8) == FirmwareConstants::GuardSetParameter)
                m_threshold = word(request, 6);
        }
        break;
    case CmdConfig:
        if (guardIs(request, FirmwareConstants::GuardSaveConfig)) {
            m_savedModules = m_modules;
            ++m_configSaves;
        } else if (sub == 0x01 && mode == 0x00) {
            // Byte 6 names the present station and byte 7 the new one. The loop stops at the first
            // match, so of several modules sharing a station just one is changed.
            for (SimModule &m : m_modules) {
                if (m.station == quint8(request[6])) {
                    m.station = quint8(request[7]);
                    m.inputWord = word(request, 8);
                    m.outputWord = word(request, 10);
                    m.params = request.mid(12, 16);
                    m_configMode = true;
                    break;
                }
            }
        }
        break;
    case CmdUuidConfig:
        if (guardIs(request, FirmwareConstants::GuardStartUuidScan)) {
            m_scanCursor = 0;
            m_configMode = true;
        } else if (sub == 0x00 && mode == 0x02) {
            const int i = findUuid(request.mid(6, 12));
            if (i < 0) {
                *silent = m_silentOnUnknownUuid;
                break;
            }
            SimModule &m = m_modules[i];
            m.station = quint8(request[19]);
            m.inputWord = word(request, 20);
            m.outputWord = word(request, 22);
            m.params = request.mid(24, 16);
            m_configMode = true;
        }
        break;
    case CmdMode:
        if (sub == 0x05 && mode == 0x00)
            m_forced = true;
        else if (sub == 0x00 && mode == 0xEC)
            m_configMode = false;
        break;
    case CmdProcessData: {
        m_outputs = request.mid(6, 64);
        QList<int> stationed;
        for (int i = 0; i < m_modules.size(); ++i)
            if (m_modules[i].station != 0)
                stationed.append(i);
        if (!stationed.isEmpty()) {
            // Each exchange reports the status of one stationed module, taking them in turn, so
            // three such modules need three exchanges. Their indexes are collected afresh because
            // stations can change between calls.
            const SimModule &m = m_modules[stationed[m_processDataCursor++ % stationed.size()]];
            f[2] = char(m.station);
            f[4] = char(m.status1);
            f[5] = char(m.status2);
            if (!m.hasProcessData)
                f[ZBFrame::Command] = char(0x2B);
        }
        const QByteArray inputs = inputImageLocked();
        for (int i = 0; i < 64; ++i)
            f[6 + i] = inputs[i];
        break;
    }
    default:
        break;
    }
    // Set last, so the busy bit is added to the status byte for all commands alike.
    f[ZBFrame::Head1] = char(m_status | (busy ? 0x20 : 0x00));
    return f;
}
