/*
 * Fills a BasicView with name and value rows and reads the outcome back from its table widget. The
 * rows are shown as given with one exception: if the view has a module, the row named "Module ID"
 * shows that module's ident instead. The view's module therefore has to be set before fill() is
 * called.
 */
#include "views/paramlist/BasicView.h"

#include "../adapter/BusFixture.h"
#include "model/SlaveFactory.h"

#include <QTableWidget>
#include <QtTest>

// The read-only BASIC INFO list of a module: its rows, the "异常" mark and the module ident.
class tst_BasicView : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests, because they create their modules from the library by code.
    void initTestCase() { loadShippedLibrary(); }
    void rows_data();
    void rows();
    void emptyGroupKeepsTheHeaders();
    void rowsOfTheShippedModule();
};

void tst_BasicView::rows_data()
{
    QTest::addColumn<bool>("withModule");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("red");
    // Both special cases need an exact match. "异常" turns the cell red but the same text with a
    // trailing space does not, and "module id" in lower case keeps the value it was given.
    QTest::newRow("abnormal") << true << "故障1" << "异常" << "异常" << true;
    QTest::newRow("abnormal with a space") << true << "故障1" << "异常 " << "异常 " << false;
    QTest::newRow("normal") << true << "故障1" << "normal" << "normal" << false;
    QTest::newRow("module id") << true << "Module ID" << "#00000000" << "#00003101" << false;
    QTest::newRow("module id without module") << false << "Module ID" << "#00000000" << "#00000000" << false;
    QTest::newRow("module id, other case") << true << "module id" << "#00000000" << "#00000000" << false;
}

void tst_BasicView::rows()
{
    QFETCH(bool, withModule);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QFETCH(bool, red);
    // Created even for the row without a module, where the view just isn't told of it. Declared
    // before the view, it also outlives it.
    std::unique_ptr<Slave> module(SlaveFactory::createSlave(QStringLiteral("#00003101"), 1));
    BasicView view;
    if (withModule)
        view.module = module.get();
    // The row under test comes second, which shows that marks and replacements land in the right
    // row.
    view.fill({{QStringLiteral("Module Name"), QStringLiteral("VZ")}, {name, value}});
    auto *table = view.findChild<QTableWidget *>("tableWidget");
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(1, 0)->text(), name);
    QCOMPARE(table->item(1, 1)->text(), shown);
    // Compares two truth values, so a cell that is red without cause fails as well.
    QCOMPARE(table->item(1, 1)->background().color() == QColor(255, 0, 0), red);
    QVERIFY(!(table->item(1, 1)->flags() & Qt::ItemIsEditable));
    QVERIFY(!(table->item(1, 0)->flags() & Qt::ItemIsEditable));
}

void tst_BasicView::emptyGroupKeepsTheHeaders()
{
    BasicView view;
    view.fill({});
    auto *table = view.findChild<QTableWidget *>("tableWidget");
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("参数"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("值"));
}

void tst_BasicView::rowsOfTheShippedModule()
{
    std::unique_ptr<Slave> module(SlaveFactory::createSlave(QStringLiteral("#00003201"), 1));
    QStringList names;
    // The names come from the library itself, so the test follows its content. The module must
    // have a BASIC INFO group, as the result of value() is used unchecked.
    module->inspectGroups([&](const Slave::ItemGroups *groups) {
        for (const ItemInfo *item : groups->value(QStringLiteral("BASIC INFO"))->items)
            names << item->name;
    });
    QList<BasicView::Row> rows;
    // Every row gets the same dummy value, so the ident found below can only come from the module.
    for (const QString &n : names)
        rows.append({n, QStringLiteral("x")});
    BasicView view;
    view.module = module.get();
    view.fill(rows);
    auto *table = view.findChild<QTableWidget *>("tableWidget");
    QCOMPARE(table->rowCount(), names.size());
    QCOMPARE(table->item(names.indexOf("Module ID"), 1)->text(), QStringLiteral("#00003201"));
}

QTEST_MAIN(tst_BasicView)
#include "tst_basicview.moc"
