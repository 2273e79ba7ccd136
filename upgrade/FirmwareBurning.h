#pragma once
#include "comm/Timings.h"
#include "comm/UsbGlobal.h"
#include "upgrade/core/UpdateManege.h"
#include "upgrade/core/UpgradePackage.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QMenu;
class QPushButton;
class QThread;

namespace Ui {
class FirmwareBurning;
}

// The firmware upgrade window: finds the adapters on USB, checks and loads a package, and runs one
// upgrade worker per device (a thread each), single or batch, with a progress bar per row and a log.
// The shell builds it without parent and runs it modally; while it exists the adapter tabs are kept
// in upgrade mode through sigCloseUpgrade.
class FirmwareBurning : public QDialog
{
    Q_OBJECT
public:
    enum Column {
        ColSelect,
        ColType,
        ColHardware,
        ColBoot,
        ColApp,
        ColIp,
        ColMac,
        ColButton,
        ColProgress,
        ColumnCount
    };

    // The search sends each device it identified to its application program at this address.
    static constexpr quint32 SearchRestartAddress = 0x08004000;
    static constexpr int SearchReadTimeoutMs = 100;
    static constexpr int SearchRestartWaitMs = 50;
    static constexpr int MessageTimeoutMs = 10000;
    static constexpr int MessageMinWidth = 210;

    // One device as its query (0xB0) reply describes it.
    struct QueryInfo
    {
        int hardwareId = 0;
        QString boot;
        QString app;
        QString info;
    };
    static QueryInfo parseQueryReply(const QByteArray &reply);

    enum class VersionCheck { Unreadable, Equal, Lower, Higher };
    // The package version against the device's App text ("V1.2.3", "T1.2.3"); parts compare as
    // numbers, left to right, a missing part counting as 0.
    static VersionCheck checkVersion(const QString &packageVersion, const QString &appText);

    // Progress in percent of bytes handed over, 0..100.
    static int progressPercent(qint64 done, qint64 total);

    explicit FirmwareBurning(QWidget *parent = nullptr);
    ~FirmwareBurning() override;

    // Waits of the workers this dialog starts (tests shorten them).
    void setTimings(const Timings &timings) { m_timings = timings; }

    // Checks the file and loads it as the package, as the choose button does once a file is chosen.
    bool loadPackage(const QString &path);
    const UpgradePackage &package() const { return m_package; }

    // The serial numbers an adapter session holds open. The search never talks to them and an
    // upgrade of one is refused: the upgrade protocol's restart would pull the adapter from under
    // its session.
    void setSessionSerials(std::function<QStringList()> provider) { m_sessionSerials = std::move(provider); }
    bool isHeldBySession(const QString &serial) const;

    bool isSearching() const { return m_searching; }
    // Worker threads that still exist.
    int liveWorkerCount() const;
    QStringList batchSerials() const { return m_batchSerials.values(); }

signals:
    void sigCloseUpgrade(bool upgrading);
    // Empty serial: every worker.
    void sigStopUpdate(QString serial);

public slots:
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void onUploadHw();
    void on_pushButton_3_clicked();
    void on_checkBox_clicked();
    void addNewDevice(int HW, QString vbtool, QString vapp, QString info, QString ip, QString mac);
    void printfLog(QString text);
    void on_listWidget_customContextMenuRequested(QPoint pos);
    void onUpdateProcess(Update type, int process, int row, QString name, QString mac);
    void onUpdateFailed(int row, QString name, QString mac);
    void onConnectFailed(int row);
    void onRunBurningFailed(Update type, int row, QString name, QString mac);
    void onErrorMessage(int row, QString name, QString mac);
    // Escape: refused while the search runs; otherwise every worker is stopped first.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void initDeviceTable();
    void upgradeRow(int row, bool single);
    void stopAllUpgrades();
    void searchDevice(const UsbDeviceInfo &device, QSet<QString> &seen);
    // Asks about the version; false when the upgrade must not start.
    bool confirmVersion(int row);
    bool startWorker(int row, const QString &name, const QString &mac);
    void cancelRow(int row, bool single);
    // A row whose worker ended: idle texts, out of the batch; the dialog goes idle with the last one.
    void finishRow(int row, const QString &mac, const QString &buttonText);
    void refreshControls();
    bool isWorkerAlive(const QString &mac) const;
    void forgetThread(QObject *thread);
    void showMessage(const QString &title, const QString &text);

    QCheckBox *rowCheckBox(int row) const;
    QPushButton *rowButton(int row) const;
    int rowOfButton(const QObject *button) const;
    QString cellText(int row, int column) const;
    // The row a worker reports for, if it still shows that device.
    int checkedRow(int row, const QString &mac) const;

    Ui::FirmwareBurning *ui;
    UpgradePackage m_package;
    Timings m_timings = Timings::defaults();
    QMenu *m_logMenu = nullptr;

    // Serial -> (vendor id, product id) of every device the last search found.
    QMap<QString, QPair<quint16, quint16>> deviceMap;
    QList<QPointer<QThread>> upgradeThreads;
    QHash<QString, QPointer<QThread>> m_threadOfSerial;
    // Serials a batch start actually started; each terminal outcome takes its serial out.
    QSet<QString> m_batchSerials;
    bool m_searching = false;
    std::function<QStringList()> m_sessionSerials;
    bool m_startingBatch = false;
};
