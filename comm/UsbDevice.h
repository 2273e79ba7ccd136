#pragma once
#include "comm/CommStatus.h"
#include "comm/Timings.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

struct hid_device_;
typedef struct hid_device_ hid_device;
class QTimer;
struct UsbDeviceInfo;

// Process-wide count of open adapter connections. Informational only; nothing decides on it.
extern std::atomic<int> usbConnectionCount;

// One HID connection with one bus adapter. Carries a 72-byte frame in two 65-byte output reports,
// reads the answer from two input reports and checks it. The first I/O failure suspends the
// connection until close(). Owned and used by one adapter thread.
class UsbDevice : public QObject
{
    Q_OBJECT
public:
    explicit UsbDevice(QObject *parent = nullptr);
    ~UsbDevice() override;

    void setTimings(const Timings &timings);

    int open(ushort vendorId, ushort productId, const QString &serialNumber);
    void close();

    // One exchange; each of the two reads waits at most readTimeoutMs. Refused while preparing.
    virtual COMM_STATUS_TYPE request(const QByteArray &frame, QByteArray &response, int readTimeoutMs);
    // An exchange within budgetMs, allowed while preparing; only device-information and mode frames.
    virtual COMM_STATUS_TYPE probe(const QByteArray &frame, QByteArray &response, int budgetMs);

    void clearPendingInput();
    void finishPreparation();

    // 0 open, 1 closed, 2 suspended.
    int linkState() const { return m_linkState.load(); }
    bool isSuspended() const { return m_suspended.load(); }
    bool isPreparing() const { return m_preparing.load(); }
    uint lastCommand() const { return m_lastCommand; }

    void startRefresh();
    void stopRefresh();
    static QList<UsbDeviceInfo> attachedAdapters();

signals:
    // (2, reason) when suspended with reason 21, 23 or 24; (3, 0) when the refresh timer reopened it.
    void sigStateChanged(int state, int code = 0);
    void sigCRCError();

public slots:
    void onRefreshTimerCallback();

private:
    COMM_STATUS_TYPE transact(const QByteArray &frame, QByteArray &response, int readTimeoutMs, int totalBudgetMs,
                              bool allowWhilePreparing);
    // The steps of an exchange: the frame in two output reports, then the answer from two input
    // reports, checked. Both run with the device mutex held.
    struct ExchangeBudget;
    COMM_STATUS_TYPE sendFrame(const QByteArray &frame, ExchangeBudget &budget);
    COMM_STATUS_TYPE writeFramePart(ExchangeBudget &budget, int pauseMs, quint8 marker, const QByteArray &part);
    COMM_STATUS_TYPE readAnswer(QByteArray &response, int readTimeoutMs, ExchangeBudget &budget);
    COMM_STATUS_TYPE budgetExhausted(const ExchangeBudget &budget);
    int writeReport(const QByteArray &data, int length);
    int readReport(QByteArray &out, int timeoutMs);
    void suspend(int reason);
    int reopen();
    int drainPendingLocked();
    void closeLocked();

    QMutex m_mutex;
    Timings m_timings;
    ushort m_vendorId = 0;
    ushort m_productId = 0;
    QString m_serialNumber;
    uint m_lastCommand = 0;
    COMM_STATUS_TYPE m_exchangeState = USB_Success;
    bool m_counted = false;
    bool m_opened = false;
    std::atomic<int> m_linkState{1};
    hid_device *m_handle = nullptr;
    bool m_runtimeHeld = false;
    QTimer *m_refreshTimer = nullptr;
    std::atomic<bool> m_suspended{false};
    std::atomic<bool> m_preparing{false};
};
