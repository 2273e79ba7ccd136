/*
 * Plays the boot loader's side of the upgrade protocol. handleOutputReport decodes each report,
 * updates the state under m_state and picks a reply, which answer then builds and queues through
 * the base class. A block arrives as an address command followed by data pieces and is stored in
 * m_image once its closing piece fits. A confirm followed by a restart to address 0 makes the
 * device report the version found in that image. Locks are taken in the order m_state, then the
 * base class lock; the hook and answer run with m_state released.
 */
#include "sim/SimUpgradeDevice.h"

#include "upgrade/core/UpgradePackage.h"
#include "upgrade/core/UpgradeReport.h"

#include <QMutexLocker>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <chrono>

namespace {
// High byte first whatever the host's byte order: 0x08004000 becomes 08 00 40 00.
QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

// A piece of exactly this length closes a block; nothing else marks the end. With full pieces, a
// 1024-byte block is 17 * 60 = 1020 bytes plus these 4.
constexpr int LastPieceBytes = 4;
constexpr int MaxPieceBytes = 60;
} // namespace

SimUpgradeDevice::SimUpgradeDevice(const QString &serialNumber) : SimHidDevice(serialNumber)
{
    manufacturer = std::wstring(L"VozaVUD");
    product = std::wstring(L"VozaVUD bus adapter");
    setLatencyMs(2);
}

SimUpgradeDevice::~SimUpgradeDevice()
{
    // The thread uses this object, so it must have ended before the members are destroyed.
    stopRestoreThread();
}

void SimUpgradeDevice::setHardwareId(quint16 id)
{
    QMutexLocker lock(&m_state);
    m_hardwareId = id;
}

void SimUpgradeDevice::setBootVersion(char letter, qint8 major, qint8 minor, qint8 patch)
{
    QMutexLocker lock(&m_state);
    m_bootLetter = letter;
    m_boot[0] = major;
    m_boot[1] = minor;
    m_boot[2] = patch;
}

void SimUpgradeDevice::setAppVersion(char letter, qint8 major, qint8 minor, qint8 patch)
{
    QMutexLocker lock(&m_state);
    m_appLetter = letter;
    m_app[0] = major;
    m_app[1] = minor;
    m_app[2] = patch;
}

void SimUpgradeDevice::setInfoText(const QByteArray &utf8)
{
    QMutexLocker lock(&m_state);
    m_info = utf8;
}

void SimUpgradeDevice::setFirstBlockAddress(quint32 address)
{
    QMutexLocker lock(&m_state);
    m_firstAddress = address;
}

void SimUpgradeDevice::setAdoptsReceivedVersion(bool adopts)
{
    QMutexLocker lock(&m_state);
    m_adoptsVersion = adopts;
}

void SimUpgradeDevice::setAnswer(quint8 command, Answer answer)
{
    QMutexLocker lock(&m_state);
    m_answers[command] = answer;
}

void SimUpgradeDevice::setAnswer(quint8 command, int occurrence, Answer answer)
{
    QMutexLocker lock(&m_state);
    m_answersAt[qMakePair(command, occurrence)] = answer;
}

void SimUpgradeDevice::setAllAnswers(Answer answer)
{
    // Takes no lock itself, because setAnswer locks the non-recursive m_state each time. Answers
    // set for a single occurrence stay in force and still win.
    for (quint8 command : {UpgQueryInfo, UpgEnter, UpgStart, UpgPrepare, UpgBlockAddress, UpgBlockData, UpgEndWrite,
                           UpgConfirm, UpgRestart})
        setAnswer(command, answer);
}

void SimUpgradeDevice::setLateDelayMs(int ms)
{
    QMutexLocker lock(&m_state);
    m_lateDelayMs = ms;
}

void SimUpgradeDevice::setAbsentMs(int ms)
{
    QMutexLocker lock(&m_state);
    m_absentMs = ms;
}

void SimUpgradeDevice::setFailWriteAfterPieces(int pieces)
{
    QMutexLocker lock(&m_state);
    m_failWriteAfterPieces = pieces;
}

void SimUpgradeDevice::setCommandHook(std::function<void(quint8, int)> hook)
{
    QMutexLocker lock(&m_state);
    m_hook = std::move(hook);
}

QMap<quint32, QByteArray> SimUpgradeDevice::image() const
{
    QMutexLocker lock(&m_state);
    return m_image;
}

QList<quint8> SimUpgradeDevice::commands() const
{
    QMutexLocker lock(&m_state);
    return m_commands;
}

int SimUpgradeDevice::commandCount(quint8 command) const
{
    QMutexLocker lock(&m_state);
    // Counts unanswered data pieces too: a block sent as 17 full pieces and a closing one adds 18
    // to UpgBlockData.
    return int(std::count(m_commands.begin(), m_commands.end(), command));
}

QList<quint32> SimUpgradeDevice::restartAddresses() const
{
    QMutexLocker lock(&m_state);
    return m_restartAddresses;
}

int SimUpgradeDevice::protocolErrors() const
{
    QMutexLocker lock(&m_state);
    return m_protocolErrors;
}

int SimUpgradeDevice::openHandleCount() const
{
    QMutexLocker lock(&m_state);
    return int(m_openHandles.size());
}

int SimUpgradeDevice::maxOpenHandles() const
{
    QMutexLocker lock(&m_state);
    return m_maxOpenHandles;
}

void SimUpgradeDevice::onOpened(int handle)
{
    QMutexLocker lock(&m_state);
    m_openHandles.insert(handle);
    m_maxOpenHandles = std::max(m_maxOpenHandles, int(m_openHandles.size()));
}

void SimUpgradeDevice::onClosed(int handle)
{
    QMutexLocker lock(&m_state);
    m_openHandles.erase(handle);
}

// Falls back from the exact occurrence to the command's general answer, then to Accept. The caller
// holds m_state.
SimUpgradeDevice::Answer SimUpgradeDevice::answerFor(quint8 command, int occurrence) const
{
    return m_answersAt.value(qMakePair(command, occurrence), m_answers.value(command, Answer::Accept));
}

// Builds the payload that starts at reply byte 4: two bytes of hardware id, high byte first, then
// a letter and three numbers for each version. That makes 10 bytes, so the text begins at byte 14
// and is cut to 49 bytes. The caller holds m_state.
QByteArray SimUpgradeDevice::queryData() const
{
    QByteArray data;
    data.append(char(m_hardwareId >> 8)).append(char(m_hardwareId & 0xFF));
    data.append(m_bootLetter);
    for (qint8 n : m_boot)
        data.append(char(n));
    data.append(m_appLetter);
    for (qint8 n : m_app)
        data.append(char(n));
    // Reply bytes 14..63; the last one stays the terminating zero.
    data.append(m_info.left(ReplyBytes - 14 - 1));
    return data;
}

void SimUpgradeDevice::adoptReceivedVersionLocked()
{
    if (!m_adoptsVersion || m_image.isEmpty())
        return;
    // The package starts with its header, so the lowest block holds it.
    const QByteArray &first = m_image.first();
    if (first.size() < UpgradePackageHeader::Size)
        return;
    // Missing or non-numeric parts become 0, so "2.1" gives 2, 1, 0. The version letter is left
    // alone.
    const QStringList parts = UpgradePackageHeader::parse(first).version.split(QLatin1Char('.'));
    for (int i = 0; i < 3; ++i)
        m_app[i] = qint8(i < parts.size() ? parts.at(i).toInt() : 0);
}

void SimUpgradeDevice::handleOutputReport(int, const QByteArray &report)
{
    // Byte 0 is the report id, byte 1 the marker and byte 2 the command. A report that fails here
    // is counted and gets no reply.
    if (report.size() < 3 || report[0] != '\0' || quint8(report[1]) != Marker) {
        QMutexLocker lock(&m_state);
        ++m_protocolErrors;
        return;
    }
    const quint8 command = quint8(report[2]);
    Answer reply = Answer::Accept;
    int occurrence = 0;
    QByteArray data;
    std::function<void(quint8, int)> hook;
    {
        QMutexLocker lock(&m_state);
        m_commands.append(command);
        // Copied so that it can be called after m_state is released.
        hook = m_hook;
        switch (command) {
        case UpgQueryInfo:
            data = queryData();
            break;
        case UpgStart:
            data = bigEndian32(m_firstAddress);
            break;
        case UpgEnter:
            // A new session needs its own confirm before a restart can adopt a version. Blocks
            // received earlier stay in m_image.
            m_confirmed = false;
            break;
        case UpgPrepare:
        case UpgEndWrite:
        case UpgConfirm:
        case UpgRestart:
        case UpgBlockAddress:
            break;
        case UpgBlockData: {
            // Byte 4 gives the payload length and the payload starts at byte 5, so a 60-byte piece
            // needs a report of at least 65 bytes.
            const int n = report.size() > 4 ? quint8(report[4]) : 0;
            const bool wellFormed = report[3] == '\0' && n <= MaxPieceBytes && report.size() >= 5 + n;
            ++m_pieces;
            if (n != LastPieceBytes) {
                // Pieces of a block are taken silently; a reply here would be read for the next command.
                if (!wellFormed || !m_blockOpen || m_blockData.size() + n > BlockBytes - LastPieceBytes) {
                    ++m_protocolErrors;
                    // One bad piece spoils the whole block: the closing piece is then refused, and
                    // the host has to send the address again.
                    m_blockOpen = false;
                } else {
                    m_blockData.append(report.mid(5, n));
                }
                // hostWrite has already settled the result of the current write, so the failure
                // starts with the next one.
                if (m_failWriteAfterPieces >= 0 && m_pieces >= m_failWriteAfterPieces)
                    setWriteResult(-1);
                return;
            }
            break;
        }
        default:
            ++m_protocolErrors;
            return;
        }

        // The index before counting, so the first is 0. It advances whatever the reply turns out
        // to be, even when none is sent.
        occurrence = m_occurrences[command]++;
        reply = answerFor(command, occurrence);
        if (command == UpgBlockAddress) {
            m_blockAddress = qFromBigEndian<quint32>(report.constData() + 3);
            // A new address drops whatever an unfinished block had collected.
            m_blockData.clear();
            // Only a refusal keeps the block shut. With Silent or Garbled the device takes the
            // data although the host sees no valid reply.
            m_blockOpen = reply != Answer::Refuse;
            if (m_failWriteAfterPieces >= 0 && m_pieces >= m_failWriteAfterPieces)
                setWriteResult(-1);
        } else if (command == UpgBlockData) {
            // The block must hold exactly 1020 bytes before its closing piece; otherwise the
            // refusal replaces the configured answer, even Silent.
            if (!m_blockOpen || m_blockData.size() != BlockBytes - LastPieceBytes) {
                ++m_protocolErrors;
                reply = Answer::Refuse;
            } else if (reply != Answer::Refuse) {
                // Completes the 1024 bytes. A block sent again to the same address replaces the
                // earlier one.
                m_image[m_blockAddress] = m_blockData + report.mid(5, LastPieceBytes);
            }
            // Closed whether stored or refused, so a repeated closing piece is an error until the
            // next address command.
            m_blockOpen = false;
        } else if (command == UpgConfirm) {
            // Only a plain Accept confirms. After any other answer, Late included, a restart keeps
            // the old version.
            m_confirmed = reply == Answer::Accept;
        } else if (command == UpgRestart) {
            const quint32 address = qFromBigEndian<quint32>(report.constData() + 3);
            m_restartAddresses.append(address);
            // The search's jump to the program is answered and the device stays; the answer
            // switches are for the upgrade's own restart.
            if (address != 0)
                reply = Answer::Accept;
            else if (m_confirmed && (reply == Answer::Accept || reply == Answer::Vanish))
                adoptReceivedVersionLocked();
            // The confirm is used up by this restart; a second one adopts nothing without a new
            // confirm.
            if (address == 0)
                m_confirmed = false;
        }
    }
    // The hook may call the setters, since no lock is held. The reply kind is already chosen, so
    // setAnswer affects later commands only, while a changed late or absent time still applies to
    // this one.
    if (hook)
        hook(command, occurrence);
    answer(command, reply, data);
}

// Builds the 64-byte reply, zero-filled and without a report id. Must be called without m_state,
// which the Late and Vanish cases lock themselves.
void SimUpgradeDevice::answer(quint8 command, Answer how, const QByteArray &data)
{
    QByteArray reply(ReplyBytes, '\0');
    reply[0] = char(Marker);
    reply[1] = char(command);
    reply[2] = char(0xFF);
    reply[3] = char(0x00);
    int delay = latencyMs();
    switch (how) {
    case Answer::Accept:
        break;
    case Answer::Late: {
        QMutexLocker lock(&m_state);
        delay += m_lateDelayMs;
        break;
    }
    case Answer::Refuse:
        reply[2] = char(0x00);
        reply[3] = char(0xFF);
        break;
    case Answer::OtherStatus:
        reply[2] = char(0x12);
        reply[3] = char(0x34);
        break;
    case Answer::Garbled:
        reply[0] = char(0xA5);
        break;
    case Answer::Silent:
        return;
    case Answer::ReadError:
        // Stays set until setReadError(false), so the device does not recover by itself.
        setReadError(true);
        return;
    case Answer::Vanish:
        vanish();
        return;
    }
    // Replaces as many bytes as it inserts, so the reply keeps its 64 bytes: a 4-byte address
    // lands in bytes 4 to 7. Refusals carry the data as well.
    reply.replace(4, std::min(int(data.size()), ReplyBytes - 4), data.left(ReplyBytes - 4));
    queueInput(reply, delay);
}

void SimUpgradeDevice::vanish()
{
    setPresent(false);
    int absentMs = 0;
    {
        QMutexLocker lock(&m_state);
        absentMs = m_absentMs;
    }
    // An earlier thread has to be joined first, because assigning to a std::thread that is still
    // joinable ends the program.
    stopRestoreThread();
    if (absentMs <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_restoreMutex);
        // stopRestoreThread leaves the flag set; without this reset the new thread would stop at
        // once and the device would never return.
        m_restoreStop = false;
    }
    m_restore = std::thread([this, absentMs] {
        std::unique_lock<std::mutex> lock(m_restoreMutex);
        // wait_for returns the flag's value: false means the time ran out and the device comes
        // back, true means the wait was cancelled and it stays away.
        if (!m_restoreWake.wait_for(lock, std::chrono::milliseconds(absentMs), [this] { return m_restoreStop; }))
            setPresent(true);
    });
}

void SimUpgradeDevice::stopRestoreThread()
{
    {
        std::lock_guard<std::mutex> lock(m_restoreMutex);
        // Set under the mutex so that the waiting thread cannot miss it between testing the flag
        // and going to sleep.
        m_restoreStop = true;
    }
    m_restoreWake.notify_all();
    // Not joinable when no thread was started or it was joined before, which makes repeated calls
    // harmless.
    if (m_restore.joinable())
        m_restore.join();
}
