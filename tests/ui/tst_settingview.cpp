/*
 * Checks how the adapter dialog turns the devices on a simulated bus into list rows, and what it
 * emits when a row is chosen. Each test fills a ShellBus first, then builds a SettingView and
 * calls its slots directly, so no mouse input is involved. A NotifyRecorder collects the notices
 * the dialog raises, and a QSignalSpy catches sigAddNewAdapter. Bus and recorder are declared
 * before the dialog and therefore outlive it.
 */
#include "ShellFixture.h"

#include "app/SettingView.h"
#include "sim/SimBus.h"

#include <QListWidgetItem>
#include <QSignalSpy>

class tst_SettingView : public QObject
{
    Q_OBJECT

    static std::shared_ptr<SimAdapter> device(ShellBus &bus, const QString &serial, const std::wstring &product)
    {
        // The shared pointer goes back to the caller so that a test can list the very same device
        // a second time.
        auto sim = bus.add(serial);
        sim->product = product;
        // An empty serial stands for a device that reports none: the optional is cleared, which
        // differs from holding an empty string.
        if (serial.isEmpty())
            sim->serial.reset();
        return sim;
    }

private slots:
    // Six bus entries give five rows: the repeated VZ-2 collapses into one, while the two devices
    // without a serial both stay, as nothing proves them to be the same.
    void scanListsEachAdapterOnce()
    {
        ShellBus bus;
        device(bus, QStringLiteral("VZ-1"), L"  VozaVUD A  ");
        auto twice = device(bus, QStringLiteral("VZ-2"), L"VozaVUD B");
        bus.backend.addDevice(twice); // the same device listed twice
        device(bus, QStringLiteral("VZ-3"), L"   ");
        device(bus, QString(), L"NoSerial");
        device(bus, QString(), L"NoSerial");
        NotifyRecorder notes;
        SettingView dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("新建适配器"));
        for (int pass = 0; pass < 2; ++pass) { // a second scan gives the same list, not a doubled one
            dialog.on_pushButton_clicked();
            QCOMPARE(dialog.adapterRowCount(), 5);
            QCOMPARE(dialog.row(0)->text(), QStringLiteral("VozaVUD A"));
            // The row carries what the add signal needs: vendor id, product id at +1 and serial at
            // +2.
            QCOMPARE(dialog.row(0)->data(Qt::UserRole).toInt(), int(AdapterVendorId));
            QCOMPARE(dialog.row(0)->data(Qt::UserRole + 1).toInt(), int(AdapterProductId));
            QCOMPARE(dialog.row(0)->data(Qt::UserRole + 2).toString(), QStringLiteral("VZ-1"));
            QCOMPARE(dialog.row(1)->data(Qt::UserRole + 2).toString(), QStringLiteral("VZ-2"));
            QCOMPARE(dialog.row(2)->text(), QStringLiteral("USB适配器"));
            QCOMPARE(dialog.row(3)->text(), QStringLiteral("NoSerial"));
            QCOMPARE(dialog.row(4)->text(), QStringLiteral("NoSerial"));
        }
        QVERIFY(notes.calls.isEmpty());

        QSignalSpy added(&dialog, &SettingView::sigAddNewAdapter);
        dialog.on_listWidget_itemDoubleClicked(dialog.row(1));
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first().at(0).toString(), QStringLiteral("VozaVUD B"));
        QCOMPARE(added.first().at(3).toString(), QStringLiteral("VZ-2"));
    }

    // Rows that would read the same carry the serial number; the adapter is added under its name.
    void adaptersOfOneProductShowTheirSerial()
    {
        ShellBus bus;
        device(bus, QStringLiteral("VZ-7"), L"VozaVUD USB Adapter");
        device(bus, QStringLiteral("VZ-8"), L" VozaVUD USB Adapter ");
        device(bus, QStringLiteral("VZ-9"), L"VozaVUD Line Adapter");
        device(bus, QStringLiteral("VZ-10"), L"");
        device(bus, QStringLiteral("VZ-11"), L"  ");
        NotifyRecorder notes;
        SettingView dialog;
        // Names are compared after trimming, so VZ-7 and VZ-8 collide despite the spaces. The two
        // blank names collide too, once both have become the fallback text.
        dialog.on_pushButton_clicked();
        QStringList texts;
        for (int i = 0; i < dialog.adapterRowCount(); ++i)
            texts << dialog.row(i)->text();
        QCOMPARE(texts, (QStringList{QStringLiteral("VozaVUD USB Adapter [VZ-7]"),
                                     QStringLiteral("VozaVUD USB Adapter [VZ-8]"), QStringLiteral("VozaVUD Line Adapter"),
                                     QStringLiteral("USB适配器 [VZ-10]"), QStringLiteral("USB适配器 [VZ-11]")}));
        QSignalSpy added(&dialog, &SettingView::sigAddNewAdapter);
        dialog.on_listWidget_itemDoubleClicked(dialog.row(1));
        QCOMPARE(added.count(), 1);
        // The suffix belongs to the row text only; the signal's first argument stays the bare
        // name.
        QCOMPARE(added.first().at(0).toString(), QStringLiteral("VozaVUD USB Adapter"));
        QCOMPARE(added.first().at(3).toString(), QStringLiteral("VZ-8"));
    }

    // The shipped sample bus: two adapters and a device in its boot loader, each row its own text.
    void sampleBusRowsReadApart()
    {
        ShellBus bus;
        QFile file(QStringLiteral(VOZAVUD_SOURCE_DIR "/sim/sample-bus.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(SimBus::addFromJson(bus.backend, file.readAll()));
        NotifyRecorder notes;
        SettingView dialog;
        dialog.on_pushButton_clicked();
        QCOMPARE(dialog.adapterRowCount(), 3);
        // A set drops equal texts, so its size matches the row count only if all rows differ.
        QSet<QString> texts;
        for (int i = 0; i < dialog.adapterRowCount(); ++i)
            texts.insert(dialog.row(i)->text());
        QCOMPARE(texts.size(), 3);
    }

    void nothingFoundOrNothingChosen()
    {
        ShellBus bus;
        NotifyRecorder notes;
        SettingView dialog;
        // Shown first, since the closing visibility check would fail on a dialog that was never
        // opened.
        dialog.show();
        dialog.on_pushButton_clicked();
        QCOMPARE(notes.texts(), QStringList{QStringLiteral("未识别到USB接口，请检查USB是否链接正常。")});
        QCOMPARE(notes.calls.first().minWidth, 210);
        // Emptied so that the next comparison sees only the notice for the missing selection.
        notes.clear();
        QSignalSpy added(&dialog, &SettingView::sigAddNewAdapter);
        dialog.on_pushButton_2_clicked();
        QCOMPARE(notes.texts(), QStringList{QStringLiteral("未选择适配器!")});
        QCOMPARE(added.count(), 0);
        QVERIFY(dialog.isVisible());
    }
};

QTEST_MAIN(tst_SettingView)
#include "tst_settingview.moc"
