#pragma once
#include "sim/SimHidDevice.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

// The adapter's boot firmware as the upgrade sees it: answers the upgrade protocol (marker 0x5A)
// and keeps the image it received, block address -> 1024 bytes. Every answer can be made to fail.
class SimUpgradeDevice : public SimHidDevice
{
public:
    // How the device answers one command.
    enum class Answer {
        Accept,      // 5A cmd FF 00 (+ data)
        Refuse,      // 5A cmd 00 FF
        OtherStatus, // 5A cmd 12 34
        Garbled,     // A5 cmd FF 00: accepted status behind a wrong marker
        Silent,      // no reply at all
        Late,        // the accepted reply, but only after lateDelayMs
        ReadError,   // no reply; every later read on the device fails
        Vanish,      // no reply; the device leaves the bus (see setAbsentMs)
    };

    explicit SimUpgradeDevice(const QString &serial = QStringLiteral("A1B2C3D4E5F6"));
    ~SimUpgradeDevice() override;

    // Contents of the query (0xB0) reply.
    void setHardwareId(quint16 id);
    void setBootVersion(char letter, qint8 major, qint8 minor, qint8 patch);
    void setAppVersion(char letter, qint8 major, qint8 minor, qint8 patch);
    void setInfoText(const QByteArray &utf8);
    // Address of the first block, sent in the start (0xA7) reply.
    void setFirstBlockAddress(quint32 address);
    // After a confirmed upgrade the restart runs the new program, whose App version is the one in
    // the received package header; later queries report it (on by default).
    void setAdoptsReceivedVersion(bool adopts);

    // Answer to a command every time, or only to its occurrence-th time (0-based; takes precedence).
    // For 0xA3 only the last piece of a block is answered, so its occurrence is the block's index.
    void setAnswer(quint8 command, Answer answer);
    void setAnswer(quint8 command, int occurrence, Answer answer);
    void setAllAnswers(Answer answer);
    void setLateDelayMs(int ms);
    // How long the device stays off the bus after Vanish; 0 keeps it away until setPresent(true).
    void setAbsentMs(int ms);
    // Once this many data pieces were taken, every further write fails. Negative: never.
    void setFailWriteAfterPieces(int pieces);
    // Called in the writer's thread for every answered command (not for the unanswered data pieces),
    // with the same occurrence index the answers use, before the answer is queued.
    void setCommandHook(std::function<void(quint8 command, int occurrence)> hook);

    // What the device received.
    QMap<quint32, QByteArray> image() const;
    QList<quint8> commands() const;
    int commandCount(quint8 command) const;
    // Bytes 3..6 of every restart (0xA6) report: 0 from the upgrade, a program address from the search.
    QList<quint32> restartAddresses() const;
    // Reports that made no sense here (wrong report id or marker, unknown command, pieces out of place).
    int protocolErrors() const;
    int openHandleCount() const;
    // Most handles that were open at the same time.
    int maxOpenHandles() const;

    static constexpr quint8 Marker = 0x5A;
    static constexpr int BlockBytes = 1024;
    static constexpr int ReplyBytes = 64;

protected:
    void handleOutputReport(int handle, const QByteArray &report) override;
    void onOpened(int handle) override;
    void onClosed(int handle) override;

private:
    Answer answerFor(quint8 command, int occurrence) const;
    QByteArray queryData() const;
    void adoptReceivedVersionLocked();
    void answer(quint8 command, Answer answer, const QByteArray &data);
    void vanish();
    void stopRestoreThread();

    mutable QMutex m_state;
    quint16 m_hardwareId = 0x0102;
    char m_bootLetter = 'B';
    qint8 m_boot[3] = {1, 0, 3};
    char m_appLetter = 'V';
    qint8 m_app[3] = {2, 0, 0};
    QByteArray m_info = "VUD-1";
    quint32 m_firstAddress = 0x08004000;
    bool m_adoptsVersion = true;
    bool m_confirmed = false;

    QMap<quint8, Answer> m_answers;
    QMap<QPair<quint8, int>, Answer> m_answersAt;
    QMap<quint8, int> m_occurrences;
    int m_lateDelayMs = 1000;
    int m_absentMs = 0;
    int m_failWriteAfterPieces = -1;
    std::function<void(quint8, int)> m_hook;

    bool m_blockOpen = false;
    quint32 m_blockAddress = 0;
    QByteArray m_blockData;
    int m_pieces = 0;
    QMap<quint32, QByteArray> m_image;
    QList<quint8> m_commands;
    QList<quint32> m_restartAddresses;
    int m_protocolErrors = 0;
    std::set<int> m_openHandles;
    int m_maxOpenHandles = 0;

    std::mutex m_restoreMutex;
    std::condition_variable m_restoreWake;
    bool m_restoreStop = false;
    std::thread m_restore;
};
