/*
 * Creates modules through the factory with no adapter behind them, and reaches into the batch
 * dialog by the object names of its widgets. The test classes call loadLibrary() once in
 * initTestCase(), before the first module().
 */
#pragma once
// Modules of the shipped library set up by hand for the batch dialog's tests.
#include "model/DeviceXmlLodaing.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "tools/batch/BatchConfigDialog.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <memory>
#include <vector>

namespace BatchTest {

inline void loadLibrary()
{
    // The working directory is process-wide and stays changed for the rest of the test run.
    QDir::setCurrent(QStringLiteral(VOZAVUD_SOURCE_DIR));
    DeviceXmlLodaing::instance()->onLoadXmlFile();
}

inline QByteArray uuidFor(int serial)
{
    // Twelve bytes, the last two being the serial with its high byte first: 258 ends in 01 02.
    // Serials from 0 to 65535 therefore give distinct UUIDs, and reusing a serial makes a
    // duplicate on purpose.
    return QByteArray::fromHex("5a0731010000000000") + QByteArray(1, '\0') + char(serial >> 8) + char(serial & 0xFF);
}

// An online, idle module with a busy token of its own.
inline std::unique_ptr<Slave> module(const char *ident, int station, int serial)
{
    std::unique_ptr<Slave> s(SlaveFactory::createSlave(QString::fromLatin1(ident), uchar(station)));
    s->setUuid(uuidFor(serial));
    s->setOnBus(true);
    s->setStatusWord(1, 1);
    s->setParamBusyToken(QSharedPointer<QAtomicInt>::create(0));
    return s;
}

inline QTableWidget *targets(BatchConfigDialog *d) { return d->findChild<QTableWidget *>("targetTable"); }
inline QTableWidget *parameters(BatchConfigDialog *d) { return d->findChild<QTableWidget *>("parameterTable"); }
inline QPushButton *button(BatchConfigDialog *d, const char *name) { return d->findChild<QPushButton *>(name); }
inline QString label(BatchConfigDialog *d, const char *name) { return d->findChild<QLabel *>(name)->text(); }

inline int parameterRow(BatchConfigDialog *d, const QString &name)
{
    for (int r = 0; r < parameters(d)->rowCount(); ++r)
        if (parameters(d)->item(r, 1)->text().trimmed() == name)
            return r;
    return -1;
}

inline QStringList column(QTableWidget *t, int c)
{
    QStringList out;
    // A cell without an item becomes an empty string, so the index in the result stays the row
    // number.
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
}

} // namespace BatchTest
