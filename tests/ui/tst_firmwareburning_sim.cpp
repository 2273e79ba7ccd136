#include "comm/UsbGlobal.h"
#include "sim/SimBus.h"
#include "sim/SimHidBackend.h"
#include "sim/SimUpgradeDevice.h"
#include "tests/support/NotifyRecorder.h"
#include "tests/upgrade/UpgradeFixture.h"
#include "upgrade/FirmwareBurning.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A bus as the simulated program reads it: one adapter on its bus, one adapter in its boot loader.
const QByteArray Bus = R"({
  "adapters": [{"serial": "VZADP0001", "name": "VUD-USB-A1", "status": 23, "modules": []}],
  "upgradeDevices": [{"serial": "VZBOOT0001", "info": "VUD-USB-A1", "hardware": 258, "boot": "B1.0.3", "app": "V2.0.0"}]
})";
const QString BootSerial = QStringLiteral("VZBOOT0001");

} // namespace

// The upgrade dialog against a backend made from a bus file, as in the simulated program.
class tst_FirmwareBurningSim : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_oldDir;

    static QString cell(const QTableWidget *table, int row, int column)
    {
        const QTableWidgetItem *item = table->item(row, column);
        return item ? item->text() : QString();
    }
    static int rowOf(const QTableWidget *table, const QString &serial)
    {
        for (int row = 0; row < table->rowCount(); ++row)
            if (cell(table, row, FirmwareBurning::ColMac) == serial)
                return row;
        return -1;
    }
    static bool logHas(const FirmwareBurning &dialog, const QString &tail)
    {
        const QListWidget *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget"));
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().endsWith(tail))
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // ./path.ini belongs to the test.
        m_oldDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    void cleanupTestCase()
    {
        QDir::setCurrent(m_oldDir);
        HidBackend::setCurrent(nullptr);
    }

    void upgradesTheDeviceOfTheBusFile()
    {
        SimHidBackend backend;
        QVERIFY(SimBus::addFromJson(backend, Bus));
        HidBackend::setCurrent(&backend);
        auto device = std::dynamic_pointer_cast<SimUpgradeDevice>(backend.devices().last());
        QVERIFY(device);

        const QString path = m_dir.filePath(QStringLiteral("sim.qpk"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray package = UpgradeFixture::makePackage(UpgradeFixture::patternBody(1500), 1500, 1500,
                                                               "VUD-ADAPTER", "APP 3.0.0");
        file.write(package);
        file.close();

        NotifyRecorder notify;
        {
            FirmwareBurning dialog;
            dialog.setTimings(UpgradeFixture::shortTimings(3, 80, 30));
            auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
            auto *search = dialog.findChild<QPushButton *>(QStringLiteral("pushButton_2"));
            QVERIFY(table && search);

            dialog.on_pushButton_2_clicked();
            QCOMPARE(table->rowCount(), 2);
            const int row = rowOf(table, BootSerial);
            QVERIFY(row >= 0);
            QCOMPARE(cell(table, row, 1), QStringLiteral("VUD-USB-A1"));
            QCOMPARE(cell(table, row, 4), QStringLiteral("V2.0.0"));

            QVERIFY(dialog.loadPackage(path));
            auto *start = qobject_cast<QPushButton *>(table->cellWidget(row, FirmwareBurning::ColButton));
            QVERIFY(start);
            start->click();
            const QString finished = "VUD-USB-A1 (MAC:" + BootSerial + ") 程序升级完成!";
            QTRY_VERIFY_WITH_TIMEOUT(logHas(dialog, finished), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(search->isEnabled() && dialog.liveWorkerCount() == 0, 3000);
            QVERIFY(notify.calls.isEmpty());

            QByteArray received;
            for (const QByteArray &block : device->image())
                received += block;
            QCOMPARE(received, QByteArray(dialog.package().packageBlocks().join()));
            QCOMPARE(received.left(package.size()), package);

            // A new search sees the program it was given.
            QTRY_COMPARE(UsbGlobal::hidRuntimeReferences(), 0);
            dialog.on_pushButton_2_clicked();
            QCOMPARE(cell(table, rowOf(table, BootSerial), 4), QStringLiteral("V3.0.0"));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_COMPARE(UsbGlobal::hidRuntimeReferences(), 0);
        HidBackend::setCurrent(nullptr);
    }
};

QTEST_MAIN(tst_FirmwareBurningSim)
#include "tst_firmwareburning_sim.moc"
