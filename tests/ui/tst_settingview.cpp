#include "ShellFixture.h"

#include "app/SettingView.h"

#include <QListWidgetItem>
#include <QSignalSpy>

class tst_SettingView : public QObject
{
    Q_OBJECT

    static std::shared_ptr<SimAdapter> device(ShellBus &bus, const QString &serial, const std::wstring &product)
    {
        auto sim = bus.add(serial);
        sim->product = product;
        if (serial.isEmpty())
            sim->serial.reset();
        return sim;
    }

private slots:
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
            QCOMPARE(dialog.rowCount(), 5);
            QCOMPARE(dialog.row(0)->text(), QStringLiteral("VozaVUD A"));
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

    void nothingFoundOrNothingChosen()
    {
        ShellBus bus;
        NotifyRecorder notes;
        SettingView dialog;
        dialog.show();
        dialog.on_pushButton_clicked();
        QCOMPARE(notes.texts(), QStringList{QStringLiteral("未识别到USB接口，请检查USB是否链接正常。")});
        QCOMPARE(notes.calls.first().minWidth, 210);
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
