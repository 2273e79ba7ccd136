#pragma once
#include "upgrade/core/UpgradeReport.h"
#include "upgrade/core/UsbCommunication.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

class QThread;

// Kind of an upgrade progress report.
enum Update : qint32 {
    UpdateStage = 1,
    UpdateBytes = 2,
    UpdateEnterFailed = 3,
    UpdateStartFailed = 4,
};
Q_DECLARE_METATYPE(Update)

// Upgrades the firmware of one adapter. Each worker owns a thread of its own, which it starts at
// construction and ends after its one run; progress and outcome go out as signals, received queued.
// The worker and its thread delete themselves when the thread finishes.
class UpdateManege : public UsbCommunication
{
    Q_OBJECT
public:
    static constexpr int PieceBytes = 60;
    static constexpr int PiecesPerBlock = 17;

    explicit UpdateManege(QObject *parent = nullptr);
    ~UpdateManege() override;

    // Set from the owning thread before sigUpdate is emitted.
    void setBlocks(const QList<QByteArray> &blocks) { upgradeBlocks = blocks; }
    void setDeviceMac(const QString &mac) { deviceMac = mac; }
    void setDeviceName(const QString &name) { deviceName = name; }
    void setDeviceRow(int row) { deviceRow = row; }
    QString getDeviceMac() const { return deviceMac; }
    QThread *workerThread() const { return m_thread; }

public slots:
    void onUpdate(int start, ushort vendor_id, ushort product_id, QString serial_number);
    void onStopUpdate(QString serial);
    void onClose();

signals:
    void sigUpdate(int start, ushort vendor_id, ushort product_id, QString serial_number);
    void sigConnectFailed(int row);
    // Carries its row like the other outcomes, so the dialog can reset the row it belongs to.
    void sigRunBurningFailed(Update type, int row, QString name, QString mac);
    void sigUpdateFailed(int row, QString name, QString mac);
    void sigUpdateProcess(Update type, int process, int row, QString name, QString mac);

private:
    void runUpgrade();
    // false when the run ended (its outcome signal already emitted).
    bool writeBlocks(quint32 address);
    bool sendDataPiece(const QByteArray &block, int offset);
    QByteArray exchange(const UpgradeReport &report);
    void failWithError();
    void failUpdate();
    void shutDown();

    QList<QByteArray> upgradeBlocks;
    QString deviceMac;
    QString deviceName;
    int deviceRow = -1;
    bool closing = false;
    QThread *m_thread = nullptr;
};
