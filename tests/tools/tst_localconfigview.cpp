/*
 * Checks the table that LocalConfigView builds from two lists of modules, one of successes and one
 * of failures. The device descriptions are loaded once, before the tests that create modules
 * through SlaveFactory. The modules stay in a member list until cleanupTestCase(), so the raw
 * pointers handed to a view remain valid for as long as that view exists.
 */
#include "model/DeviceXmlLodaing.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "tools/results/LocalConfigView.h"

#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QtTest>

#include <memory>

// The download outcome per module: failures first, in red, then successes in green.
class tst_LocalConfigView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void emptyLists();
    void failuresFirst();
    void closes();

private:
    Slave *make(int station, const QString &name)
    {
        // The list owns the module and the caller gets a plain pointer. When the vector grows it
        // moves the unique_ptrs, not the modules, so ok1 is still valid after ok2 and bad are
        // added.
        modules.emplace_back(SlaveFactory::createSlave(QStringLiteral("#00003101"), quint8(station)));
        Slave *s = modules.back().get();
        s->setStationNumber(uchar(station));
        s->setModelName(name);
        return s;
    }
    std::vector<std::unique_ptr<Slave>> modules;
    QString previous;
};

void tst_LocalConfigView::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // The loader runs with the source directory as working directory; the old one is kept for
    // cleanupTestCase() to restore.
    previous = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR));
    DeviceXmlLodaing::instance()->onLoadXmlFile();
}

void tst_LocalConfigView::cleanupTestCase()
{
    modules.clear();
    QDir::setCurrent(previous);
}

void tst_LocalConfigView::emptyLists()
{
    LocalConfigView view;
    // Even without rows the headers must be in place.
    view.setResults({}, {});
    QTableWidget *table = view.findChild<QTableWidget *>("tableWidget");
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("站号"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("类型"));
    QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("配置状态"));
    QCOMPARE(table->horizontalHeader()->sectionSize(0), 60);
    QCOMPARE(table->horizontalHeader()->sectionSize(2), 60);
    QVERIFY(table->verticalHeader()->isHidden());
    QCOMPARE(view.size(), QSize(433, 272));
    QCOMPARE(view.windowTitle(), QStringLiteral("参数配置"));
}

void tst_LocalConfigView::failuresFirst()
{
    // Stations 3, 0 and 7 show that rows follow the lists and are not sorted by number: 7 comes
    // first as the failure, then 3 and 0 as passed in.
    Slave *ok1 = make(3, QStringLiteral("VZ-DI16-A"));
    Slave *ok2 = make(0, QStringLiteral("VZ-DI16-B"));
    Slave *bad = make(7, QStringLiteral("VZ-DI16-C"));
    LocalConfigView view;
    view.setResults({ok1, ok2}, {bad});
    QTableWidget *table = view.table();
    QCOMPARE(table->rowCount(), 3);
    const QStringList expected[] = {{"7", "VZ-DI16-C", "失败"}, {"3", "VZ-DI16-A", "成功"}, {"0", "VZ-DI16-B", "成功"}};
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 204, 0), QColor(0, 204, 0)};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            QCOMPARE(table->item(row, column)->text(), expected[row][column]);
            QCOMPARE(table->item(row, column)->background().color(), colours[row]);
        }
    }
}

void tst_LocalConfigView::closes()
{
    LocalConfigView view;
    view.show();
    view.findChild<QPushButton *>("pushButton")->click();
    // The view is on the stack, so closing it must only hide it, not delete it.
    QVERIFY(!view.isVisible());
}

QTEST_MAIN(tst_LocalConfigView)
#include "tst_localconfigview.moc"
