/*
 * Exercises ParameterImage, the 22-byte record of two station bytes, two area words and a 16-byte
 * parameter field. The first tests stay with plain bytes: they place values in the field, set
 * stations and areas, and compare the result with literal hexadecimal. The later ones bring in
 * Slave objects, first copying a module's settings into an image, then running finish, which
 * adapts the channel fields to one module's control mode. Modules are created there by identifier,
 * so the library loaded in initTestCase has to be in place first.
 */
#include "SlaveTestUtil.h"
#include "model/DeviceXmlLodaing.h"
#include "model/ParameterImage.h"
#include "model/SlaveFactory.h"

#include <QtTest>

using namespace SlaveTest;

namespace {

const QByteArray attributes = "ModuleIdent=\"#00001001\" BitSize=\"1\" ChannelCount=\"8\" InputChannelCount=\"8\" "
                              "OutputChannelCount=\"8\" InputOffs=\"1\" OutputOffs=\"0\"";

const QString controlIdent = QString::fromLatin1(ControlModeModuleIdent);

} // namespace

class tst_ParameterImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void values_data();
    void values();
    void stationAndAreas();
    void ofModule();
    void controlModeOnce();
    void finishedForAnotherModuleIsFinishedAgain();
};

void tst_ParameterImage::initTestCase()
{
    // Test mode moves the standard paths away from the user's own data, so it is switched on
    // before the first model object is touched.
    QStandardPaths::setTestModeEnabled(true);
    // If this fails, QtTest skips the test functions, which would otherwise run without module
    // descriptions.
    QVERIFY(DeviceXmlLodaing::instance()->loadFile(QStringLiteral(VOZAVUD_SOURCE_DIR "/Xml/VozaVud-Digital.xml")));
}

void tst_ParameterImage::values_data()
{
    QTest::addColumn<int>("bitAddress");
    QTest::addColumn<int>("bitLength");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QByteArray>("field"); // the parameter field afterwards, from 0xFF..FF

    const QByteArray untouched = hex("ffffffffffffffffffffffffffffffff");
    QTest::newRow("8 bits at 0") << 0 << 8 << true << "90" << int(ParameterImage::Accepted)
                                 << hex("5affffffffffffffffffffffffffffff");
    // Value 2 is binary 010, placed low bit first: bit 14 gets 0, bit 15 gets 1, bit 16 gets 0.
    // Starting from all ones, this clears bit 6 of byte 1, giving bf, and bit 0 of byte 2, giving
    // fe.
    QTest::newRow("3 bits across a byte edge") << 14 << 3 << true << "2" << int(ParameterImage::Accepted)
                                               << hex("ff bf fe ffffffffffffffffffffffffff");
    QTest::newRow("32 bits ending at 127") << 96 << 32 << true << "305419896" << int(ParameterImage::Accepted)
                                           << hex("ffffffffffffffffffffffff78563412");
    // 15 sets all four bits, so the field of ones looks untouched although the value is accepted.
    QTest::newRow("largest of 4 bits") << 4 << 4 << true << "15" << int(ParameterImage::Accepted) << untouched;
    QTest::newRow("one past 4 bits") << 4 << 4 << true << "16" << int(ParameterImage::DoesNotFit) << untouched;
    QTest::newRow("16 bits, 99999") << 0 << 16 << true << "99999" << int(ParameterImage::DoesNotFit) << untouched;
    QTest::newRow("negative") << 0 << 8 << true << "-1" << int(ParameterImage::DoesNotFit) << untouched;
    QTest::newRow("letters") << 0 << 8 << true << "abc" << int(ParameterImage::NotANumber) << untouched;
    QTest::newRow("empty") << 0 << 8 << true << "" << int(ParameterImage::NotANumber) << untouched;
    QTest::newRow("past bit 127") << 97 << 32 << true << "1" << int(ParameterImage::OutsideRecord) << untouched;
    QTest::newRow("no bits") << 0 << 0 << true << "0" << int(ParameterImage::OutsideRecord) << untouched;
    // This row and the next break several rules at once to pin the order of the checks: write
    // permission, then the place (127 + 2 is more than 128), then whether the text is a number.
    QTest::newRow("place before text") << 127 << 2 << true << "abc" << int(ParameterImage::OutsideRecord) << untouched;
    QTest::newRow("read-only first") << 97 << 32 << false << "abc" << int(ParameterImage::ReadOnly) << untouched;
}

// A refused value changes nothing; an accepted one lands least significant bit first at its bit
// address and leaves its neighbours alone.
void tst_ParameterImage::values()
{
    QFETCH(int, bitAddress);
    QFETCH(int, bitLength);
    QFETCH(bool, writable);
    QFETCH(QString, text);
    QFETCH(int, refusal);
    QFETCH(QByteArray, field);

    // The six bytes before the field get distinct values, so a bit address counted from the start
    // of the record would show up in them.
    RIDURURA start = RIDURURA::fromBytes(hex("0102 0304 0506") + QByteArray(16, char(0xFF)));
    ParameterImage image(start);
    const ParameterImage::Field place{bitAddress, bitLength, writable};
    QCOMPARE(int(image.setText(place, text)), refusal);
    QCOMPARE(image.toByteArray().left(6), hex("010203040506"));
    QCOMPARE(image.toByteArray().mid(6).toHex(), field.toHex());
    if (refusal == ParameterImage::Accepted)
        QCOMPARE(qulonglong(image.value(place)), text.toULongLong());

    // The number takes the same way as its text.
    ParameterImage byNumber(start);
    bool isNumber = false;
    const qlonglong number = text.toLongLong(&isNumber);
    // setValue takes an unsigned number, so -1 is tried as text alone; the cast would turn it into
    // a huge value.
    if (isNumber && number >= 0) {
        QCOMPARE(int(byNumber.setValue(place, quint64(number))), refusal);
        QCOMPARE(byNumber.toByteArray(), image.toByteArray());
    }
}

void tst_ParameterImage::stationAndAreas()
{
    ParameterImage image;
    image.setStation(3);
    image.setStationToSet(7);
    // The address sits above seven channel bits: 16 * 128 + 9 is 0809, stored low byte first as 09
    // 08. The output values are the largest of both parts and fill their word: 511 * 128 + 127 is
    // ffff.
    image.setInputArea(16, 9);
    image.setOutputArea(511, 127);
    image.setParameterWord(0, 0x1234);
    image.setParameterWord(7, 0xBEEF);
    image.setParameterWord(8, 0xFFFF); // no ninth word
    QCOMPARE(image.toByteArray().toHex(), hex("0307 0908 ffff 3412 000000000000000000000000 efbe").toHex());
    QCOMPARE(image.inputAddress(), 16);
    QCOMPARE(image.inputChannelField(), 9);
    QCOMPARE(image.outputAddress(), 511);
    QCOMPARE(image.outputChannelField(), 127);
}

// A module's image with its current station in byte 0; a module without a model gives none.
void tst_ParameterImage::ofModule()
{
    auto slave = makeSlave(QStringLiteral("DI"), 3,
                           describe("DI", attributes, sampleParameters(), bits("DI", 8), bits("DO", 8)));
    slave->setConfiguredStation(7);
    const ParameterImage image = ParameterImage::ofModule(slave.get());
    QVERIFY(image.isValid());
    QCOMPARE(image.toByteArray().toHex(), (QByteArray(1, char(3)) + slave->configImage(false).mid(1)).toHex());
    QCOMPARE(image.toByteArray().mid(6), sampleDefaultField());

    undefindSlave bare(5);
    QVERIFY(!ParameterImage::ofModule(&bare).isValid());
    // The station is filled in even when there is no model to build an image from.
    QCOMPARE(ParameterImage::ofModule(&bare).record().station(), quint8(5));
    QVERIFY(!ParameterImage::ofModule(nullptr).isValid());
}

// Finishing fixes the channel fields by the control mode; an edit of the areas or the field undoes
// the finish, so the rule is applied again on the way out.
void tst_ParameterImage::controlModeOnce()
{
    std::unique_ptr<Slave> control(SlaveFactory::createSlave(controlIdent, 1));
    std::unique_ptr<Slave> other(SlaveFactory::createSlave(QStringLiteral("#00003103"), 1));
    ParameterImage image;
    image.setInputArea(3, 0x7F);
    image.setOutputArea(0, 0x7F);
    image.setParameterWord(0, 3); // mode 3: 6 inputs, 4 outputs
    QVERIFY(!image.isFinishedFor(control.get()));
    QVERIFY(image.finish(*control));
    QVERIFY(image.isFinishedFor(control.get()));
    QVERIFY(!image.isFinishedFor(other.get()));
    // The addresses survive the finish: 3 * 128 + 6 is 0186, stored as 86 01, and output address 0
    // with 4 channels gives 04 00.
    QCOMPARE(image.toByteArray().mid(2, 4).toHex(), hex("8601 0400").toHex());

    for (int edit = 0; edit < 3; ++edit) {
        // Each round edits a fresh copy of the finished image, so one edit alone has to undo the
        // finish. The last round writes the value already there: the edit counts, not a difference
        // in the bytes.
        ParameterImage changed = image;
        if (edit == 0)
            changed.setInputArea(3, 0x7F);
        else if (edit == 1)
            changed.setOutputArea(0, 0x7F);
        else
            changed.setParameterWord(0, 3);
        QVERIFY(!changed.isFinishedFor(control.get()));
    }

    ParameterImage invalid;
    invalid.setParameterWord(0, 1);
    const QByteArray before = invalid.toByteArray();
    QVERIFY(!invalid.finish(*control));
    QVERIFY(!invalid.isFinishedFor(control.get()));
    QCOMPARE(invalid.toByteArray(), before);
}

// An image finished for one module carries no promise for another: the write applies that
// module's rule, and an invalid mode there is refused before anything is sent.
void tst_ParameterImage::finishedForAnotherModuleIsFinishedAgain()
{
    std::unique_ptr<Slave> control(SlaveFactory::createSlave(controlIdent, 1));
    std::unique_ptr<Slave> other(SlaveFactory::createSlave(QStringLiteral("#00003103"), 1));
    ParameterImage image;
    image.setParameterWord(0, 1); // no control mode
    // The other module has no control mode, so the value in parameter word 0 means nothing to it
    // and finishing succeeds.
    QVERIFY(image.finish(*other));

    QSignalSpy sent(control.get(), &Slave::sigSetUUIDConfig);
    QSignalSpy finished(control.get(), &Slave::sigParamChangeFinished);
    // The module has not been put on the bus either, so the mode message below also shows that the
    // mode is checked before the bus.
    QVERIFY(!control->requestParamChange(image, 7));
    QCOMPARE(sent.count(), 0);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.last().at(4).toString(), QStringLiteral("控制模式无效，未执行参数修改。"));
}

QTEST_GUILESS_MAIN(tst_ParameterImage)
#include "tst_parameterimage.moc"
