/*
 * Runs Qt Test cases that pin down how UserDefaultStore turns CONFIG-DATA items into a model,
 * checks values against it, keeps them as JSON overrides and packs them into a 16-byte patch with
 * a mask. Table rows are written as Spec values, which a Group turns into the ItemInfo objects
 * that buildModel reads. initTestCase has to run first: it switches Qt to test folders and fills
 * the fileModel that the validation, file and patch tests share. File tests each work in a
 * temporary folder of their own. The same executable also serves as the child process that holds a
 * lock file while the lock test tries to save.
 */
#include "defaults/core/UserDefaultStore.h"
#include "model/DeviceXmlLodaing.h"
#include "model/ItemInfo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <limits>
#include <thread>
#include <unistd.h>

using Model = UserDefaultStore::Model;
using Parameter = UserDefaultStore::Parameter;
using Values = UserDefaultStore::Values;

namespace {

// One CONFIG-DATA item as a table row describes it; the defaults make an editable 8-bit line edit.
struct Spec
{
    QString name;
    // Held as int so that a row can write 0x8004; Group::add narrows it to the signed 16-bit index
    // of the item.
    int index = 0;
    int bitAddress = 0;
    int bitLength = 8;
    // Editability depends on style, writable and paramType together: a writable item with a label
    // or check box style, or with the sid role, does not become a parameter.
    int style = STYLE_LINEEDIT;
    int writable = 1;
    int paramType = PARAM_OTHER;
    // Hexadecimal digits without a prefix, so "10" means 16; empty text counts as 0.
    QString defaultText;
    QMap<int, QString> enums;
    int dataType = ITEM_UINT;
    QString type = QStringLiteral("UINT");

    // The builder methods change a copy and return it, so a base such as speed0 can be reused for
    // several rows. This one clears the writable flag and also picks the label style, so such an
    // item fails both tests for being editable.
    Spec readOnly() const { Spec s = *this; s.writable = 0; s.style = STYLE_LABEL; return s; }
    Spec role(int paramTypeValue) const { Spec s = *this; s.paramType = paramTypeValue; return s; }
    Spec withDefault(const QString &text) const { Spec s = *this; s.defaultText = text; return s; }
    Spec withStyle(int value) const { Spec s = *this; s.style = value; return s; }
    // Sets style and enumeration together because a combo box with an empty map is refused by
    // buildModel; a row that wants that refusal passes an empty map on purpose.
    Spec combo(const QMap<int, QString> &values) const
    {
        Spec s = *this;
        s.style = STYLE_COMBOBOX;
        s.enums = values;
        return s;
    }
};
using Specs = QVector<Spec>;

// Takes the fields that nearly every row needs; the rest keep the defaults of Spec and are changed
// by chaining, for example item("a", 5, 0, 4).withDefault("03").
Spec item(const QString &name, int index, int bitAddress, int bitLength = 8)
{
    Spec s;
    s.name = name;
    s.index = index;
    s.bitAddress = bitAddress;
    s.bitLength = bitLength;
    return s;
}

// A CONFIG-DATA group that owns its items.
class Group : public ItemsInfo
{
public:
    explicit Group(const Specs &specs = {})
    {
        name = QStringLiteral("CONFIG-DATA");
        groupClass = GROUP_CONFIG_DATA;
        for (const Spec &spec : specs)
            add(spec);
    }
    // The group owns the items made by add, so pointers taken from items are valid only while the
    // group lives. A null entry appended by a test does no harm here, since deleting null does
    // nothing.
    ~Group() override { qDeleteAll(items); }

    // Returns the new item, still owned by the group, so that a test can keep a handle on it.
    ItemInfo *add(const Spec &spec)
    {
        auto *info = new ItemInfo;
        info->name = spec.name;
        // Indexes above 0x7FFF wrap to a negative number here: 0x8004 is stored as -32764. Read
        // back as an unsigned 16-bit key it is 0x8004 again, which the clash with a shared key
        // relies on.
        info->index = qint16(spec.index);
        info->bitAddress = quint16(spec.bitAddress);
        info->bitLength = quint16(spec.bitLength);
        info->style = spec.style;
        info->writable = spec.writable;
        info->paramType = spec.paramType;
        info->defaultText = spec.defaultText;
        info->enumMap = spec.enums;
        info->dataType = spec.dataType;
        info->dataTypeName = spec.type;
        items.append(info);
        return info;
    }
};

// The literal is split before 1.0 because a hexadecimal escape takes every hex digit that follows;
// unsplit, the escape would swallow the 1 as well.
const QString LibraryId = QStringLiteral("Vz\x1fVZ\x1f" "1.0");
// The same id as it appears inside JSON text, where the control character 0x1f has to be written
// as a six-character escape.
const QByteArray LibraryIdJson = "Vz\\u001fVZ\\u001f1.0";
const QString Ident = QStringLiteral("#00001234");

// The model the file tests use. Keys: 6 (combo 1..3, default 0 outside the set), 0x8000 and 0x8008
// (index 5 shared by two editable items), 0x8018 (index 7 shared with a read-only item).
Specs fileSpecs()
{
    // The order matters: tests reach these items by position, 0 being the sid item, 1 and 2 the
    // two sharing index 5, 3 the combo box, 4 the editable item of index 7 and 5 its read-only
    // neighbour. Append new items at the end, or adjust those positions.
    return {
        item(QStringLiteral("站号"), 1, 0).role(PARAM_SID).readOnly(),
        item(QStringLiteral("低位"), 5, 0, 4).withDefault(QStringLiteral("03")),
        item(QStringLiteral("高位"), 5, 8, 8),
        item(QStringLiteral("模式"), 6, 16, 8)
            .combo({{1, QStringLiteral("一")}, {2, QStringLiteral("二")}, {3, QStringLiteral("三")}})
            .withDefault(QStringLiteral("00")),
        item(QStringLiteral("增益"), 7, 24, 8).withDefault(QStringLiteral("10")),
        item(QStringLiteral("状态"), 7, 32, 8).readOnly(),
    };
}

// Default text is hexadecimal, so "10" becomes 16 and "03" becomes 3, while the item without text
// gets 0. Change this table together with fileSpecs; initTestCase compares the keys of both,
// though not the values.
const Values FileDefaults{{6, 0}, {0x8000, 3}, {0x8008, 0}, {0x8018, 16}};

// Works on its own copy, so the shared constants stay as they are and calls can be nested to
// change two keys. A key that is not there yet is inserted, which is how a row gets an extra
// parameter.
Values with(Values values, quint16 key, quint32 value)
{
    values[key] = value;
    return values;
}

QString sha256Text(const QByteArray &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure as well. The file is closed when the local object goes out
    // of scope, so the content is on disk before the caller opens it again.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file, so callers
    // compare against content they know to be there.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Run as a child process: holds the lock file until its standard input closes.
int holdLock(const char *path)
{
    QLockFile lock(QString::fromLocal8Bit(path));
    // With a timeout of 0 the attempt ends at once. On failure the child exits without printing,
    // and the parent then fails while waiting for the line instead of testing against a lock
    // nobody holds.
    if (!lock.tryLock(0))
        return 1;
    std::fputs("locked\n", stdout);
    // Output to a pipe is buffered in blocks, so without the flush the line would stay in this
    // process and the parent would wait in vain.
    std::fflush(stdout);
    // Blocks until the parent closes its end of the pipe. Returning afterwards destroys the
    // QLockFile, which releases the lock and removes its file.
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}

} // namespace

// Needed so that these types can travel through QVariant in test data columns. The macro
// specialises a global Qt template, so it has to stand outside the unnamed namespace and ahead of
// the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(Spec)
Q_DECLARE_METATYPE(Specs)

class TestUserDefaultStore : public QObject
{
    Q_OBJECT

private:
    // Written only by initTestCase and read by the later tests. A test that needs a different
    // model changes a copy, because the object is shared by all slots.
    Model fileModel;
    // Builds the compact text of a valid file for fileModel with the given overrides array
    // inserted unchanged, so a caller can also pass broken JSON or a placeholder.
    QString modelFileText(const QByteArray &overrides) const;

private slots:
    // Qt Test runs this slot before all others and skips them if it fails, so the rest may rely on
    // fileModel being complete, data functions included.
    void initTestCase();

    // A slot ending in _data supplies the rows for the slot of the same name without the ending.
    // That slot then runs once for each row, with a failed row not stopping the next.
    void buildModel_data();
    void buildModel();
    void buildModelNullInputs();
    void parameterFields_data();
    void parameterFields();
    void shippedSpeedModule();
    void signatureBytes();
    void signatureSensitivity_data();
    void signatureSensitivity();
    void parameterKey();
    void validate_data();
    void validate();
    void validateIncompleteModel();

    void directoryUnderConfigLocation();
    void fileNameOfWorkedModel();
    void roundTrip_data();
    void roundTrip();
    void savedFileText();
    void load_data();
    void load();
    void loadWithoutFile();
    void loadRefusesBadArguments();
    void loadUnreadableFile();
    void sizeLimit_data();
    void sizeLimit();
    void saveRefusesInvalidValues();
    void lockHeldByOtherProcess();
    void staleLockIsTakenOver();
    void lockErrorReportsFolder();
    void readOnlyFolderKeepsOldFile();
    void saveOpenFailure();
    void atomicReplaceUnderConcurrentReads();
    void readJsonUInt32_data();
    void readJsonUInt32();
    void resolveValue();

    void buildPatch_data();
    void buildPatch();
    void buildPatchOutputs();
    void buildPatchWorkedExample();
};

QString TestUserDefaultStore::modelFileText(const QByteArray &overrides) const
{
    // The text goes through UTF-8 as a whole, and members stand in alphabetical order, as Qt
    // writes a JSON object. Tests replace exact pieces of this string, such as "formatVersion":1
    // without blanks, so a change in spacing here would make those replacements miss and leave a
    // valid file.
    return QString::fromUtf8("{\"configSignature\":\"" + fileModel.configSignature.toLatin1() +
                             "\",\"formatVersion\":1,\"libraryId\":\"" + LibraryIdJson +
                             "\",\"moduleIdent\":\"" + Ident.toLatin1() + "\",\"overrides\":" +
                             overrides + "}");
}

void TestUserDefaultStore::initTestCase()
{
    // Makes QStandardPaths return test locations, so that no test can reach the real settings of
    // the user running it. It has to come before anything asks for the default folder.
    QStandardPaths::setTestModeEnabled(true);
    // The group ends with this method while fileModel lives on, so the model is used later without
    // the items it was built from.
    Group group(fileSpecs());
    QString error;
    QVERIFY2(UserDefaultStore::buildModel(LibraryId, Ident, &group, &fileModel, &error),
             qPrintable(error));
    // Keys come out in ascending order, 6, 0x8000, 0x8008, 0x8018, and the equality catches an
    // edit of fileSpecs that FileDefaults did not follow.
    QCOMPARE(fileModel.parameters.keys(), FileDefaults.keys());
}

// --- model -------------------------------------------------------------------------------------

void TestUserDefaultStore::buildModel_data()
{
    QTest::addColumn<QString>("libraryId");
    QTest::addColumn<QString>("ident");
    QTest::addColumn<Specs>("specs");
    QTest::addColumn<QString>("error"); // empty: success
    QTest::addColumn<QList<quint16>>("keys");

    const QString duplicate = QStringLiteral("CONFIG-DATA 参数标识重复。");
    // Index 5 is used by two ordinary items, so their keys are 0x8000 plus the bit address: 0x8000
    // and 0x8008. Index 9 is also used by the sid and input items, yet c keeps the plain key 9,
    // because items with those roles do not count as sharing. For the same reason the output item
    // at index 5, bit 0 is no duplicate of a.
    QTest::newRow("shared index keys by bit address")
        << LibraryId << Ident
        << Specs{item("a", 5, 0), item("b", 5, 8), item("c", 9, 16),
                 item("sid", 9, 0).role(PARAM_SID).readOnly(),
                 item("in", 9, 0).role(PARAM_INPUT).readOnly(),
                 item("out", 5, 0).role(PARAM_OUTPUT).readOnly()}
        << QString() << QList<quint16>{9, 0x8000, 0x8008};
    // Both items would get key 0x8000; the differing width does not tell them apart.
    QTest::newRow("same index and bit address")
        << LibraryId << Ident << Specs{item("a", 5, 0), item("b", 5, 0, 4)} << duplicate
        << QList<quint16>();
    // Items a and b share index 5, so a gets 0x8000 + 4 = 0x8004. Item c is alone on index 0x8004
    // and would use it as its plain key, so the two key ranges meet and the model is refused.
    QTest::newRow("own index equals a shared key")
        << LibraryId << Ident << Specs{item("a", 5, 4), item("b", 5, 12), item("c", 0x8004, 20)}
        << duplicate << QList<quint16>();
    // Once an index is shared, the bit address becomes part of the key and has to lie in 0 to 127,
    // even for an item that cannot be edited.
    QTest::newRow("shared index at bit 128, read-only")
        << LibraryId << Ident << Specs{item("a", 5, 0), item("b", 5, 128).readOnly()}
        << QStringLiteral("CONFIG-DATA 重复编号的位偏移无效。") << QList<quint16>();
    // The counterpart: with an index of its own, a read-only item may lie at bit 200, have width 0
    // and carry unreadable default text, since none of this is used to build a parameter.
    QTest::newRow("unshared index beyond the field, read-only")
        << LibraryId << Ident
        << Specs{item("ro", 2, 200, 0).readOnly().withDefault("zz"), item("a", 3, 0)} << QString()
        << QList<quint16>{3};
    QTest::newRow("editable of width 0")
        << LibraryId << Ident << Specs{item("宽", 3, 0, 0)}
        << QStringLiteral("参数“宽”位范围无效。") << QList<quint16>();
    QTest::newRow("editable of width 33")
        << LibraryId << Ident << Specs{item("宽", 3, 0, 33)}
        << QStringLiteral("参数“宽”位范围无效。") << QList<quint16>();
    // The field has 128 bits, numbered 0 to 127. Nine bits from 120 reach bit 128, one too far;
    // the next row uses eight and just fits.
    QTest::newRow("editable ending at bit 128")
        << LibraryId << Ident << Specs{item("末", 3, 120, 9)}
        << QStringLiteral("参数“末”位范围无效。") << QList<quint16>();
    QTest::newRow("editable ending at bit 127")
        << LibraryId << Ident << Specs{item("末", 3, 120, 8)} << QString() << QList<quint16>{3};
    QTest::newRow("combo box without enumeration")
        << LibraryId << Ident << Specs{item("选", 3, 0).combo({})}
        << QStringLiteral("参数“选”缺少枚举定义。") << QList<quint16>();
    QTest::newRow("default not hexadecimal")
        << LibraryId << Ident << Specs{item("值", 3, 0).withDefault("1G")}
        << QStringLiteral("参数“值”的 XML 默认值无效。") << QList<quint16>();
    // The text is hexadecimal, so "10" is 16, while four bits hold 15 at most.
    QTest::newRow("default above the width")
        << LibraryId << Ident << Specs{item("值", 3, 0, 4).withDefault("10")}
        << QStringLiteral("参数“值”的 XML 默认值无效。") << QList<quint16>();
    // Each item misses one condition for being editable: the first is not writable, the next two
    // have the wrong style, and the last is a writable line edit excluded by its sid role alone.
    QTest::newRow("no editable item")
        << LibraryId << Ident
        << Specs{item("ro", 2, 0).readOnly(), item("check", 3, 8).withStyle(STYLE_CHECKBOX),
                 item("label", 4, 16).withStyle(STYLE_LABEL),
                 item("sid", 1, 0).role(PARAM_SID)}
        << QStringLiteral("本型号没有可保存的普通参数。") << QList<quint16>();
    // The specific fault of the one editable item is reported, not the general message that there
    // are no parameters.
    QTest::newRow("only editable item fails")
        << LibraryId << Ident << Specs{item("ro", 2, 0).readOnly(), item("宽", 3, 8, 0)}
        << QStringLiteral("参数“宽”位范围无效。") << QList<quint16>();
    // Both items are faulty in different ways, which shows that checking stops at the first one in
    // item order.
    QTest::newRow("first failing item decides")
        << LibraryId << Ident << Specs{item("选", 3, 0).combo({}), item("宽", 4, 8, 0)}
        << QStringLiteral("参数“选”缺少枚举定义。") << QList<quint16>();
    QTest::newRow("no library id")
        << QString() << Ident << Specs{item("a", 3, 0)}
        << QStringLiteral("缺少型号或 CONFIG-DATA 描述。") << QList<quint16>();
    QTest::newRow("no ident")
        << LibraryId << QString() << Specs{item("a", 3, 0)}
        << QStringLiteral("缺少型号或 CONFIG-DATA 描述。") << QList<quint16>();
}

void TestUserDefaultStore::buildModel()
{
    QFETCH(QString, libraryId);
    QFETCH(QString, ident);
    QFETCH(Specs, specs);
    QFETCH(QString, error);
    QFETCH(QList<quint16>, keys);

    // Model and message start with leftovers, so a failure that forgets to clear the model, or a
    // success that leaves the old message, shows up as a mismatch.
    Group group(specs);
    Model model;
    model.libraryId = QStringLiteral("stale");
    model.parameters.insert(1, Parameter());
    QString message = QStringLiteral("stale");
    const bool ok = UserDefaultStore::buildModel(libraryId, ident, &group, &model, &message);
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(message, error);
    // QCOMPARE treats a null and an empty QString as equal, so the stricter rule, a null message
    // on success, needs a check of its own.
    QCOMPARE(message.isNull(), error.isEmpty());
    QCOMPARE(model.parameters.keys(), keys);
    if (ok) {
        QCOMPARE(model.libraryId, libraryId);
        QCOMPARE(model.moduleIdent, ident);
        QCOMPARE(model.configSignature.size(), 64);
    } else {
        // A refused build leaves the model wholly empty, so a caller cannot go on with half of it.
        QVERIFY(model.libraryId.isEmpty() && model.moduleIdent.isEmpty() &&
                model.configSignature.isEmpty());
    }
}

void TestUserDefaultStore::buildModelNullInputs()
{
    Group group({item("a", 3, 0)});
    Model model;
    QString error;
    QVERIFY(!UserDefaultStore::buildModel(LibraryId, Ident, nullptr, &model, &error));
    QCOMPARE(error, QStringLiteral("缺少型号或 CONFIG-DATA 描述。"));
    QVERIFY(!UserDefaultStore::buildModel(LibraryId, Ident, &group, nullptr, &error));
    QCOMPARE(error, QStringLiteral("缺少型号或 CONFIG-DATA 描述。"));
    // The error pointer is optional. This call also fills the model, which lets the last check
    // below prove that a later failure empties it again.
    QVERIFY(UserDefaultStore::buildModel(LibraryId, Ident, &group, &model, nullptr));

    group.items.append(nullptr);
    QVERIFY(!UserDefaultStore::buildModel(LibraryId, Ident, &group, &model, &error));
    QCOMPARE(error, QStringLiteral("CONFIG-DATA 包含无效参数。"));
    QVERIFY(model.parameters.isEmpty());
}

void TestUserDefaultStore::parameterFields_data()
{
    QTest::addColumn<QString>("ident");
    QTest::addColumn<Spec>("spec");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("maxValue");
    QTest::addColumn<quint32>("xmlDefault");
    QTest::addColumn<QList<quint32>>("enumValues"); // sorted

    const QString speed = QStringLiteral("#00003305");
    // Kept as a base for several rows: 16 bits wide, so without a cap its maximum would be 65535.
    const Spec speed0 = item(QStringLiteral("速度0"), 0x10, 0, 16);
    QTest::newRow("speed 16 bits") << speed << speed0 << true << 100u << 0u << QList<quint32>();
    QTest::newRow("speed1 16 bits") << speed << item(QStringLiteral("速度1"), 0x11, 16, 16) << true
                                    << 100u << 0u << QList<quint32>();
    // The maximum is the smaller of the cap and the width: five bits hold 31, which is below 100.
    QTest::newRow("speed 5 bits") << speed << item(QStringLiteral("速度0"), 0x10, 0, 5) << true
                                  << 31u << 0u << QList<quint32>();
    // Hexadecimal 64 is exactly 100 and passes; 65 in the next row is 101 and is refused.
    QTest::newRow("speed default 64") << speed << speed0.withDefault("64") << true << 100u << 100u
                                      << QList<quint32>();
    QTest::newRow("speed default 65") << speed << speed0.withDefault("65") << false << 0u << 0u
                                      << QList<quint32>();
    // The cap needs both the module ident and the name. With another ident the same item takes the
    // full 65535, and the default 0x65 is accepted.
    QTest::newRow("speed name, other module")
        << QStringLiteral("#00003112") << speed0.withDefault("65") << true << 65535u << 0x65u
        << QList<quint32>();
    QTest::newRow("speed module, other name")
        << speed << item(QStringLiteral("速度2"), 0x12, 0, 16) << true << 65535u << 0u
        << QList<quint32>();
    // Enumeration keys are signed, values are not: at 32 bits, -1 becomes 4294967295. At 31 bits,
    // in the next row, the top bit is cut off and 2147483647 remains.
    QTest::newRow("32 bits, enumeration unmasked")
        << Ident << item("w", 3, 96, 32).combo({{-1, "a"}, {7, "b"}}).withDefault("FFFFFFFF") << true
        << 4294967295u << 4294967295u << QList<quint32>{7, 4294967295u};
    QTest::newRow("31 bits, enumeration masked")
        << Ident << item("w", 3, 96, 31).combo({{-1, "a"}}) << true << 2147483647u << 0u
        << QList<quint32>{2147483647u};
    // With one bit, 1, 3 and 5 all reduce to 1, and the set holds it once.
    QTest::newRow("enumeration masking to one value")
        << Ident << item("w", 3, 0, 1).combo({{1, "a"}, {3, "b"}, {5, "c"}}) << true << 1u << 0u
        << QList<quint32>{1};
    QTest::newRow("empty default") << Ident << item("w", 3, 0) << true << 255u << 0u
                                   << QList<quint32>();
    // A default need not belong to the enumeration: 0x0F is accepted beside the single member 1.
    // Only the width limits it here.
    QTest::newRow("default outside the enumeration")
        << Ident << item("w", 3, 0, 4).combo({{1, "a"}}).withDefault("0F") << true << 15u << 15u
        << QList<quint32>{1};
}

void TestUserDefaultStore::parameterFields()
{
    QFETCH(QString, ident);
    QFETCH(Spec, spec);
    QFETCH(bool, ok);
    QFETCH(quint32, maxValue);
    QFETCH(quint32, xmlDefault);
    QFETCH(QList<quint32>, enumValues);

    Group group({spec});
    Model model;
    QString error;
    QCOMPARE(UserDefaultStore::buildModel(LibraryId, ident, &group, &model, &error), ok);
    if (!ok) {
        // The one failing row fails on its default, so a single message is enough; a new row that
        // fails for another reason needs a column for the text.
        QCOMPARE(error, QStringLiteral("参数“%1”的 XML 默认值无效。").arg(spec.name));
        return;
    }
    QCOMPARE(model.parameters.size(), 1);
    const Parameter p = model.parameters.first();
    QCOMPARE(p.name, spec.name);
    QCOMPARE(int(p.subIndex), spec.index);
    QCOMPARE(p.bitOffset, spec.bitAddress);
    QCOMPARE(p.bitSize, spec.bitLength);
    QCOMPARE(p.maxValue, maxValue);
    QCOMPARE(p.xmlDefault, xmlDefault);
    QList<quint32> values = p.enumValues.values();
    // A QSet has no fixed order, so the values are sorted before they are compared with the sorted
    // column.
    std::sort(values.begin(), values.end());
    QCOMPARE(values, enumValues);
}

// The speed module of the shipped library: both speeds capped at 100, the others at their width.
void TestUserDefaultStore::shippedSpeedModule()
{
    QVERIFY(DeviceXmlLodaing::instance()->loadFile(QStringLiteral(VOZAVUD_SOURCE_DIR "/Xml/VozaVud-Analog.xml")));
    // Looks in the last library of the list, taking it to be the one just loaded.
    const ZarnBaseXML::ModulePtr module =
        DeviceXmlLodaing::instance()->libraries().last().findModule(QStringLiteral("#00003305"));
    QVERIFY(module);
    QCOMPARE(module->libraryId, QStringLiteral("VozaVUD\x1fVozaVud\x1f" "1.0"));
    QScopedPointer<QMap<QString, ItemsInfo *>> groups(module->dictionary.buildItemGroups());
    ItemsInfo *config = groups->value(QStringLiteral("CONFIG-DATA"));
    QVERIFY(config);

    Model model;
    QString error;
    const bool ok =
        UserDefaultStore::buildModel(module->libraryId, module->moduleIdent, config, &model, &error);
    // Freed before the result is checked, because a failing QVERIFY2 returns from the method at
    // once and would leave the items behind. The model is read after this point, so it must hold
    // its own data and not refer to the items.
    for (ItemsInfo *group : qAsConst(*groups)) {
        qDeleteAll(group->items);
        delete group;
    }
    QVERIFY2(ok, qPrintable(error));
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between macro arguments.
    QCOMPARE(model.parameters.keys(), (QList<quint16>{0x10, 0x11, 0x12, 0x13}));
    QCOMPARE(model.parameters[0x10].maxValue, 100u);
    QCOMPARE(model.parameters[0x11].maxValue, 100u);
    // The XML text is hexadecimal, so the default is 0x32, or 50, well within the cap of 100.
    QCOMPARE(model.parameters[0x10].xmlDefault, 0x32u);
    QCOMPARE(model.parameters[0x12].maxValue, 255u);
    QCOMPARE(model.parameters[0x13].enumValues, (QSet<quint32>{0, 1, 2}));
}

// The signature is the SHA-256 of exactly this text: key order, sorted members, masked enumeration
// values in map order, maxValue only on editable items, sid items left out.
void TestUserDefaultStore::signatureBytes()
{
    // The items are added out of order on purpose: the expected text lists subIndex 2, then 3,
    // then 16. The positions used below, 0 and 3, refer to the order of adding.
    Group group({
        item("mode", 3, 16, 2)
            .combo({{0, "a"}, {1, "b"}, {5, "c"}})
            .withDefault("01"),
        item("sid", 1, 0).role(PARAM_SID).readOnly(),
        item("count", 2, 8, 8).readOnly(),
        item("limit", 0x10, 96, 32),
    });
    group.items[0]->dataType = ITEM_BITS;
    group.items[0]->dataTypeName = QStringLiteral("DT_Mode");
    group.items[3]->dataType = ITEM_UDINT;
    group.items[3]->dataTypeName = QStringLiteral("UDINT");

    Model model;
    QVERIFY(UserDefaultStore::buildModel(LibraryId, Ident, &group, &model, nullptr));
    // Enumeration value 5 in two bits is 5 & 3 = 1, and it stays in the list as a second 1, unlike
    // in the set kept by a parameter. The default text 01 does not occur anywhere. A signature is
    // stored in each saved file, so a change to a single byte of this format makes existing files
    // mismatch.
    const QByteArray expected =
        R"([{"bitOffset":8,"bitSize":8,"dataType":4,"editable":false,"enumValues":[],"paramType":7,"role":0,"style":0,"subIndex":2,"type":"UINT"},)"
        R"({"bitOffset":16,"bitSize":2,"dataType":1,"editable":true,"enumValues":[0,1,1],"maxValue":3,"paramType":7,"role":1,"style":3,"subIndex":3,"type":"DT_Mode"},)"
        R"({"bitOffset":96,"bitSize":32,"dataType":6,"editable":true,"enumValues":[],"maxValue":4294967295,"paramType":7,"role":1,"style":1,"subIndex":16,"type":"UDINT"}])";
    // Ties the readable text to the constant first. If this line fails, the expectation is
    // inconsistent; if only the next one fails, the store builds a different text.
    QCOMPARE(sha256Text(expected),
             QStringLiteral("80640163ecd81cd4be3141eaf96bea77d9eeb84f59c6d5d4abda4c5b087975fc"));
    QCOMPARE(model.configSignature,
             QStringLiteral("80640163ecd81cd4be3141eaf96bea77d9eeb84f59c6d5d4abda4c5b087975fc"));
    QCOMPARE(UserDefaultStore::sha256Hex(QJsonDocument(QJsonArray())),
             QStringLiteral("4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945"));
}

void TestUserDefaultStore::signatureSensitivity_data()
{
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("changes");

    QTest::newRow("width") << Ident << "bitLength" << true;
    QTest::newRow("address") << Ident << "bitAddress" << true;
    QTest::newRow("style") << Ident << "style" << true;
    QTest::newRow("role") << Ident << "writable" << true;
    QTest::newRow("type text") << Ident << "dataTypeName" << true;
    QTest::newRow("data type") << Ident << "dataType" << true;
    QTest::newRow("parameter type") << Ident << "paramType" << true;
    QTest::newRow("enumeration") << Ident << "enumMap" << true;
    QTest::newRow("read-only width") << Ident << "roBitLength" << true;
    // Defaults stay out of the signature, so a saved file still loads after the XML default
    // changes, and parameters without an override then take the new default.
    QTest::newRow("default text") << Ident << "defaultText" << false;
    QTest::newRow("name") << Ident << "name" << false;
    // The name is not part of the signed text, but it decides the cap. Renaming the item takes its
    // maximum from 100 to 65535, and maxValue is signed.
    QTest::newRow("name under the speed rule") << QStringLiteral("#00003305") << "name" << true;
    QTest::newRow("sid item") << Ident << "sid" << false;
}

void TestUserDefaultStore::signatureSensitivity()
{
    QFETCH(QString, ident);
    QFETCH(QString, field);
    QFETCH(bool, changes);

    const Specs specs{item(QStringLiteral("速度0"), 3, 0, 16).withDefault("05"),
                      item("mode", 4, 16, 4).combo({{1, "a"}, {2, "b"}}),
                      item("ro", 5, 24, 8).readOnly(),
                      item("sid", 1, 0).role(PARAM_SID).readOnly()};
    // Two groups from the same specs give separate items, so the edit below touches only one side
    // of the comparison.
    Group base(specs);
    Group changed(specs);
    ItemInfo *edited = changed.items[0];
    if (field == "bitLength")
        edited->bitLength = 15;
    else if (field == "bitAddress")
        edited->bitAddress = 1;
    else if (field == "style")
    {
        edited->style = STYLE_COMBOBOX;
        // A combo box must have an enumeration, or buildModel would fail and there would be no
        // signature to compare.
        edited->enumMap.insert(5, "x");
    }
    else if (field == "writable")
        edited->writable = 0;
    else if (field == "dataTypeName")
        edited->dataTypeName = QStringLiteral("INT");
    else if (field == "dataType")
        edited->dataType = ITEM_INT;
    else if (field == "paramType")
        edited->paramType = PARAM_RW;
    else if (field == "enumMap")
        changed.items[1]->enumMap.insert(3, "c");
    else if (field == "roBitLength")
        changed.items[2]->bitLength = 4;
    else if (field == "defaultText")
        edited->defaultText = QStringLiteral("06");
    else if (field == "name")
        edited->name = QStringLiteral("速度9");
    else if (field == "sid")
        changed.items[3]->bitLength = 16;

    Model before;
    Model after;
    QVERIFY(UserDefaultStore::buildModel(LibraryId, ident, &base, &before, nullptr));
    QVERIFY(UserDefaultStore::buildModel(LibraryId, ident, &changed, &after, nullptr));
    // The comparison runs in both directions: rows marked false prove that a field does not affect
    // the signature.
    QCOMPARE(after.configSignature != before.configSignature, changes);
}

void TestUserDefaultStore::parameterKey()
{
    Group group(fileSpecs());
    quint16 key = 0;
    // The second item of index 5, at bit 8.
    QVERIFY(UserDefaultStore::parameterKey(fileModel, group.items[2], &key));
    QCOMPARE(key, quint16(0x8008));
    // The combo box is alone on its index and so has the plain key 6.
    QVERIFY(UserDefaultStore::findParameterKey(fileModel, group.items[3], &key));
    QCOMPARE(key, quint16(6));
    // Read-only and sid items are no parameters.
    QVERIFY(!UserDefaultStore::parameterKey(fileModel, group.items[5], &key));
    QVERIFY(!UserDefaultStore::parameterKey(fileModel, group.items[0], &key));
    // The width must match as well.
    group.items[2]->bitLength = 7;
    QVERIFY(!UserDefaultStore::parameterKey(fileModel, group.items[2], &key));
    QVERIFY(!UserDefaultStore::parameterKey(fileModel, nullptr, &key));
    QVERIFY(!UserDefaultStore::parameterKey(fileModel, group.items[3], nullptr));
}

void TestUserDefaultStore::validate_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<QString>("error");

    // The default 0 of the combo box is not one of its members 1 to 3 and yet passes, since the
    // XML default is always allowed for its parameter.
    QTest::newRow("defaults") << FileDefaults << QString();
    QTest::newRow("every maximum") << Values{{6, 3}, {0x8000, 15}, {0x8008, 255}, {0x8018, 255}}
                                   << QString();
    QTest::newRow("missing key") << Values{{6, 0}, {0x8000, 3}, {0x8008, 0}}
                                 << QStringLiteral("用户默认参数不完整。");
    QTest::newRow("extra key") << with(FileDefaults, 0x1234, 0) << QStringLiteral("用户默认参数不完整。");
    // Four values for four parameters pass the count check, so the foreign key 0x1234, standing in
    // for 0x8018, is found only when the keys are looked up.
    QTest::newRow("unknown key, same count")
        << Values{{6, 0}, {0x8000, 3}, {0x8008, 0}, {0x1234, 0}}
        << QStringLiteral("用户默认包含未知参数。");
    QTest::newRow("above maximum") << with(FileDefaults, 0x8000, 16)
                                   << QStringLiteral("参数“低位”超出范围或不属于合法枚举。");
    QTest::newRow("outside the enumeration") << with(FileDefaults, 6, 4)
                                             << QStringLiteral("参数“模式”超出范围或不属于合法枚举。");
    QTest::newRow("enumeration member") << with(FileDefaults, 6, 2) << QString();
    // Both values are wrong. Key 6 comes before 0x8000, so the message names the combo box.
    QTest::newRow("first in key order decides")
        << with(with(FileDefaults, 6, 4), 0x8000, 16)
        << QStringLiteral("参数“模式”超出范围或不属于合法枚举。");
}

void TestUserDefaultStore::validate()
{
    QFETCH(Values, values);
    QFETCH(QString, error);
    QString message = QStringLiteral("stale");
    QCOMPARE(UserDefaultStore::validate(fileModel, values, &message), error.isEmpty());
    QCOMPARE(message, error);
    // Repeated without a message pointer, which has to give the same verdict.
    QCOMPARE(UserDefaultStore::validate(fileModel, values, nullptr), error.isEmpty());
}

void TestUserDefaultStore::validateIncompleteModel()
{
    const QString incomplete = QStringLiteral("用户默认参数不完整。");
    QString error;
    for (int field = 0; field < 4; ++field) {
        Model model = fileModel;
        if (field == 0)
            model.libraryId.clear();
        else if (field == 1)
            model.moduleIdent.clear();
        else if (field == 2)
            model.configSignature.clear();
        else
            model.parameters.clear();
        // With no parameters the values are emptied too. The counts then agree at 0, so the
        // refusal can only come from the model having no parameters.
        QVERIFY(!UserDefaultStore::validate(model, field == 3 ? Values() : FileDefaults, &error));
        QCOMPARE(error, incomplete);
    }
}

// --- file --------------------------------------------------------------------------------------

void TestUserDefaultStore::directoryUnderConfigLocation()
{
    const QString expected =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/UserDefaults";
    QCOMPARE(UserDefaultStore::directory(), expected);
    // Comparing addresses shows that a reference to one lasting object is returned, not a fresh
    // string for each call.
    QCOMPARE(&UserDefaultStore::directory(), &UserDefaultStore::directory());
}

// SHA-256 of ["VozaVUD\u001fVozaVud\u001f1.0","#00003305"], the six characters \u001f included.
void TestUserDefaultStore::fileNameOfWorkedModel()
{
    Model model;
    model.libraryId = QStringLiteral("VozaVUD\x1fVozaVud\x1f" "1.0");
    model.moduleIdent = QStringLiteral("#00003305");
    const QString name =
        QStringLiteral("17ad7a28c04366f06c5390b7c3bbd44127c00e5fc50da00eb39705fb03e91d42.json");
    // The path is only computed; no such folder has to exist.
    QCOMPARE(UserDefaultStore::filePath(QStringLiteral("/x/UserDefaults"), model),
             "/x/UserDefaults/" + name);
    // The name depends on the identity alone.
    model.configSignature = QStringLiteral("other");
    model.parameters.insert(1, Parameter());
    QCOMPARE(QFileInfo(UserDefaultStore::filePath(QStringLiteral("/x"), model)).fileName(), name);
    model.moduleIdent = QStringLiteral("#00003306");
    QVERIFY(QFileInfo(UserDefaultStore::filePath(QStringLiteral("/x"), model)).fileName() != name);
}

void TestUserDefaultStore::roundTrip_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<QByteArray>("overrides"); // compact form of the written array

    // A value equal to its default is not written, so saving all defaults gives an empty array,
    // not an absent file.
    QTest::newRow("all defaults") << FileDefaults << QByteArray("[]");
    QTest::newRow("shared index writes its offset")
        << with(FileDefaults, 0x8008, 200)
        << QByteArray(R"([{"bitOffset":8,"subIndex":5,"value":200}])");
    // Index 7 has one editable item, but the read-only one makes the index shared, so the offset
    // is written here as well.
    QTest::newRow("index shared with a read-only item")
        << with(FileDefaults, 0x8018, 255)
        << QByteArray(R"([{"bitOffset":24,"subIndex":7,"value":255}])");
    // Records follow ascending keys, 6 first and then 0x8000 upwards. An offset of 0 is still
    // written for a shared index, since without it a reader could not tell the two items of index
    // 5 apart.
    QTest::newRow("every value changed")
        << Values{{6, 3}, {0x8000, 0}, {0x8008, 1}, {0x8018, 17}}
        << QByteArray(R"([{"subIndex":6,"value":3},{"bitOffset":0,"subIndex":5,"value":0},)"
                      R"({"bitOffset":8,"subIndex":5,"value":1},{"bitOffset":24,"subIndex":7,"value":17}])");
}

void TestUserDefaultStore::roundTrip()
{
    QFETCH(Values, values);
    QFETCH(QByteArray, overrides);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither level exists yet, so saving has to create the whole path.
    const QString folder = dir.filePath(QStringLiteral("a/UserDefaults")); // created by save
    QString error = QStringLiteral("stale");
    QVERIFY2(UserDefaultStore::save(folder, fileModel, values, &error), qPrintable(error));
    QVERIFY(error.isNull());

    const QJsonObject root =
        QJsonDocument::fromJson(readFile(UserDefaultStore::filePath(folder, fileModel))).object();
    // Compares the parsed array in compact form, which leaves the indentation of the file to
    // savedFileText.
    QCOMPARE(QJsonDocument(root.value("overrides").toArray()).toJson(QJsonDocument::Compact),
             overrides);

    Values loaded;
    QVERIFY2(UserDefaultStore::load(folder, fileModel, &loaded, &error), qPrintable(error));
    QCOMPARE(loaded, values);
}

void TestUserDefaultStore::savedFileText()
{
    QTemporaryDir dir;
    QVERIFY(UserDefaultStore::save(dir.path(), fileModel, with(with(FileDefaults, 6, 2), 0x8008, 200),
                                   nullptr));
    // The expected text is complete, byte for byte, including the four-blank indentation and the
    // final line break that Qt's indented format produces.
    const QByteArray expected = "{\n"
                                "    \"configSignature\": \"" +
                                fileModel.configSignature.toLatin1() +
                                "\",\n"
                                "    \"formatVersion\": 1,\n"
                                "    \"libraryId\": \"Vz\\u001fVZ\\u001f1.0\",\n"
                                "    \"moduleIdent\": \"#00001234\",\n"
                                "    \"overrides\": [\n"
                                "        {\n"
                                "            \"subIndex\": 6,\n"
                                "            \"value\": 2\n"
                                "        },\n"
                                "        {\n"
                                "            \"bitOffset\": 8,\n"
                                "            \"subIndex\": 5,\n"
                                "            \"value\": 200\n"
                                "        }\n"
                                "    ]\n"
                                "}\n";
    QCOMPARE(readFile(UserDefaultStore::filePath(dir.path(), fileModel)), expected);
}

void TestUserDefaultStore::load_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Values>("values");

    const QString notObject = QStringLiteral("用户默认文件不是有效 JSON 对象。");
    const QString mismatch = QStringLiteral("用户默认文件版本、型号或配置结构不匹配。");
    const QString badNumber = QStringLiteral("用户默认包含无效参数编号、偏移或数值。");
    const QString unknown = QStringLiteral("用户默认包含未知或重复参数。");
    // $O marks where the overrides go. Each row replaces it in a copy, so root itself stays the
    // same for all rows.
    const QString root = modelFileText("$O");
    // Changes one piece of the header and puts an empty array in place of the marker. The result
    // is a valid file except for that single change, which the row can then blame for the outcome.
    const auto rootWith = [&](const QString &from, const QString &to) {
        QString text = root;
        return text.replace(from, to).replace("$O", "[]");
    };

    QTest::newRow("shared index with offset")
        << modelFileText(R"([{"subIndex":5,"bitOffset":8,"value":200}])") << QString()
        << with(FileDefaults, 0x8008, 200);
    QTest::newRow("any member order and spacing, other members ignored")
        << QString::fromUtf8(" { \"overrides\" : [ { \"value\" : 2 , \"note\" : \"x\" , \"subIndex\" : 6 } ] ,\n"
                             "\"extra\": [1], \"moduleIdent\": \"#00001234\", \"formatVersion\": 1,"
                             "\"configSignature\": \"" + fileModel.configSignature.toLatin1() +
                             "\", \"libraryId\": \"" + LibraryIdJson + "\" } ")
        << QString() << with(FileDefaults, 6, 2);
    // JSON has one number type, so 1.0 is the same version as 1; the text "1" below is not.
    QTest::newRow("version 1.0") << rootWith("\"formatVersion\":1", "\"formatVersion\":1.0")
                                 << QString() << FileDefaults;
    // Without an offset the record still has only one possible target, as index 7 has a single
    // editable item. Index 5 has two, and there the same omission is an error.
    QTest::newRow("index shared with a read-only item, no offset")
        << modelFileText(R"([{"subIndex":7,"value":5}])") << QString() << with(FileDefaults, 0x8018, 5);
    QTest::newRow("value equal to the default")
        << modelFileText(R"([{"subIndex":6,"value":0}])") << QString() << FileDefaults;

    QTest::newRow("not JSON") << QStringLiteral("{") << notObject << FileDefaults;
    QTest::newRow("array root") << QStringLiteral("[]") << notObject << FileDefaults;
    QTest::newRow("version as text") << rootWith("\"formatVersion\":1", "\"formatVersion\":\"1\"")
                                     << mismatch << FileDefaults;
    QTest::newRow("version 2") << rootWith("\"formatVersion\":1", "\"formatVersion\":2") << mismatch
                               << FileDefaults;
    QTest::newRow("other signature") << rootWith(fileModel.configSignature, QString(64, '0'))
                                     << mismatch << FileDefaults;
    QTest::newRow("no library id") << rootWith("\"libraryId\"", "\"library\"") << mismatch
                                   << FileDefaults;
    QTest::newRow("ident as number") << rootWith("\"#00001234\"", "1234") << mismatch
                                     << FileDefaults;
    QTest::newRow("overrides not an array")
        << QString(root).replace("$O", "{}") << mismatch << FileDefaults;
    // Five records against four parameters. The records are empty objects, which would fail as bad
    // numbers, so the expected message shows that the count is checked before any record is read.
    QTest::newRow("more overrides than parameters")
        << QString(root).replace("$O", "[{},{},{},{},{}]")
        << QStringLiteral("用户默认文件参数数量无效。") << FileDefaults;
    QTest::newRow("record not an object") << QString(root).replace("$O", "[1]")
                                          << QStringLiteral("用户默认参数记录无效。") << FileDefaults;
    // Each record breaks one number rule: values must be whole and within 32 bits, the index
    // within 16 bits and the offset at most 127. A null offset is an error too; it does not count
    // as an omitted one.
    const QStringList badRecords{
        R"({"subIndex":6,"value":4294967296})", R"({"subIndex":6,"value":-1})",
        R"({"subIndex":6,"value":2.5})",        R"({"subIndex":6,"value":true})",
        R"({"subIndex":6,"value":"5"})",        R"({"subIndex":65536,"value":1})",
        R"({"subIndex":5,"bitOffset":128,"value":1})", R"({"value":1})",
        R"({"subIndex":5,"bitOffset":null,"value":1})"};
    for (const QString &record : badRecords)
        QTest::newRow(qPrintable("bad number " + record))
            << QString(root).replace("$O", "[" + record + "]") << badNumber << FileDefaults;
    QTest::newRow("same parameter twice")
        << QString(root).replace("$O", R"([{"subIndex":6,"value":1},{"subIndex":6,"value":2}])")
        << unknown << FileDefaults;
    // The two records look different but both lead to key 0x8018, so duplicates are judged by the
    // resolved parameter.
    QTest::newRow("same parameter by offset and index")
        << QString(root).replace(
               "$O", R"([{"subIndex":7,"value":1},{"subIndex":7,"bitOffset":24,"value":2}])")
        << unknown << FileDefaults;
    QTest::newRow("unknown index") << QString(root).replace("$O", R"([{"subIndex":9,"value":1}])")
                                   << unknown << FileDefaults;
    // Offset 4 would give 0x8004, which no parameter has; lying inside the bits of an existing one
    // does not help.
    QTest::newRow("unknown offset")
        << QString(root).replace("$O", R"([{"subIndex":5,"bitOffset":4,"value":1}])") << unknown
        << FileDefaults;
    QTest::newRow("read-only item")
        << QString(root).replace("$O", R"([{"subIndex":7,"bitOffset":32,"value":1}])") << unknown
        << FileDefaults;
    QTest::newRow("shared index without offset")
        << QString(root).replace("$O", R"([{"subIndex":5,"value":1}])")
        << QStringLiteral("用户默认的重复编号参数缺少位偏移。") << FileDefaults;
    // The first record alone would be valid. As 16 exceeds the four-bit maximum of 15, the whole
    // set falls back to the defaults and nothing is applied in part.
    QTest::newRow("above maximum drops the valid overrides too")
        << QString(root).replace(
               "$O", R"([{"subIndex":6,"value":2},{"subIndex":5,"bitOffset":0,"value":16}])")
        << QStringLiteral("参数“低位”超出范围或不属于合法枚举。") << FileDefaults;
    // 4294967295 fits 32 bits, so it gets past the number check and is refused later by
    // validation, with a different message.
    QTest::newRow("largest number, judged by the range")
        << QString(root).replace("$O", R"([{"subIndex":6,"value":4294967295}])")
        << QStringLiteral("参数“模式”超出范围或不属于合法枚举。") << FileDefaults;
}

void TestUserDefaultStore::load()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(Values, values);

    QTemporaryDir dir;
    QVERIFY(writeFile(UserDefaultStore::filePath(dir.path(), fileModel), text.toUtf8()));
    // The foreign key shows that loading replaces the whole map, on success and on failure alike.
    Values loaded{{0x4444, 1}};
    QString message = QStringLiteral("stale");
    QCOMPARE(UserDefaultStore::load(dir.path(), fileModel, &loaded, &message), error.isEmpty());
    QCOMPARE(message, error);
    QCOMPARE(loaded, values);
}

void TestUserDefaultStore::loadWithoutFile()
{
    QTemporaryDir dir;
    Values values;
    QString error = QStringLiteral("stale");
    // No file means that nothing was saved yet: this counts as success and gives the XML defaults.
    QVERIFY(UserDefaultStore::load(dir.path(), fileModel, &values, &error));
    QVERIFY(error.isNull());
    QCOMPARE(values, FileDefaults);

    values.clear();
    // An empty folder name is an error, but the values are filled with the defaults all the same,
    // so the caller can carry on.
    QVERIFY(!UserDefaultStore::load(QString(), fileModel, &values, &error));
    QCOMPARE(error, QStringLiteral("无法确定用户默认目录，使用 XML 默认值。"));
    QCOMPARE(values, FileDefaults);
}

void TestUserDefaultStore::loadRefusesBadArguments()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY(!UserDefaultStore::load(dir.path(), fileModel, nullptr, &error));
    QCOMPARE(error, QStringLiteral("用户默认参数描述无效。"));
    Values values{{1, 2}};
    QVERIFY(!UserDefaultStore::load(dir.path(), Model(), &values, &error));
    QCOMPARE(error, QStringLiteral("用户默认参数描述无效。"));
    // With an empty model there are no defaults to fall back on, so the caller's values stay
    // untouched here, unlike in the other failures.
    QCOMPARE(values, (Values{{1, 2}}));
}

void TestUserDefaultStore::loadUnreadableFile()
{
    QTemporaryDir dir;
    // A folder under the file's name exists but cannot be read as a file. This works for root too,
    // which permission bits would not stop.
    QVERIFY(QDir(dir.path()).mkdir(QFileInfo(UserDefaultStore::filePath(dir.path(), fileModel)).fileName()));
    Values values;
    QString error;
    QVERIFY(!UserDefaultStore::load(dir.path(), fileModel, &values, &error));
    // The rest of the message is the reason from the system and may vary, so only its presence is
    // checked.
    QVERIFY2(error.startsWith(QStringLiteral("无法读取用户默认文件：")) &&
                 error.size() > QStringLiteral("无法读取用户默认文件：").size(),
             qPrintable(error));
    QCOMPARE(values, FileDefaults);
}

void TestUserDefaultStore::sizeLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("error");
    // 64 KiB is 64 * 1024 = 65536 bytes, and the limit itself is still allowed.
    QTest::newRow("65536 bytes") << 65536 << QString();
    QTest::newRow("65537 bytes") << 65537 << QStringLiteral("用户默认文件超过 64 KiB。");
}

void TestUserDefaultStore::sizeLimit()
{
    QFETCH(int, size);
    QFETCH(QString, error);

    // A valid file padded with blanks to the size.
    QByteArray text = modelFileText(R"([{"subIndex":6,"value":3}])").toUtf8();
    // Blanks after the closing brace are legal JSON, so both sizes hold the same valid content and
    // only the length decides.
    text += QByteArray(size - text.size(), ' ');
    QTemporaryDir dir;
    QVERIFY(writeFile(UserDefaultStore::filePath(dir.path(), fileModel), text));
    Values values;
    QString message;
    QCOMPARE(UserDefaultStore::load(dir.path(), fileModel, &values, &message), error.isEmpty());
    QCOMPARE(message, error);
    QCOMPARE(values, error.isEmpty() ? with(FileDefaults, 6, 3) : FileDefaults);
}

void TestUserDefaultStore::saveRefusesInvalidValues()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY(!UserDefaultStore::save(dir.path(), fileModel, with(FileDefaults, 6, 9), &error));
    QCOMPARE(error, QStringLiteral("参数“模式”超出范围或不属于合法枚举。"));
    QVERIFY(!UserDefaultStore::save(QString(), fileModel, FileDefaults, &error));
    QCOMPARE(error, QStringLiteral("无法创建用户默认目录。"));
    // A plain file where the folder should be.
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QVERIFY(writeFile(blocker, "x"));
    QVERIFY(!UserDefaultStore::save(blocker + "/UserDefaults", fileModel, FileDefaults, &error));
    QCOMPARE(error, QStringLiteral("无法创建用户默认目录。"));
    // None of the refused saves may leave a file, a lock or a folder behind; the blocker is all
    // that is listed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("file")});
}

void TestUserDefaultStore::lockHeldByOtherProcess()
{
    QTemporaryDir dir;
    const QString path = UserDefaultStore::filePath(dir.path(), fileModel);
    QVERIFY(UserDefaultStore::save(dir.path(), fileModel, with(FileDefaults, 6, 1), nullptr));
    const QByteArray old = readFile(path);

    QProcess holder;
    // Starts this same executable in its lock-holding mode, on the lock path that save uses, the
    // target path plus .lock.
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), path + ".lock"});
    QVERIFY(holder.waitForStarted());
    QVERIFY(holder.waitForReadyRead(5000));
    // Waiting for the line guarantees that the lock is held before the save below begins; a
    // started process alone would not prove it.
    QCOMPARE(holder.readLine(), QByteArray("locked\n"));

    QElapsedTimer timer;
    timer.start();
    QString error;
    QVERIFY(!UserDefaultStore::save(dir.path(), fileModel, with(FileDefaults, 6, 2), &error));
    // Saving may wait briefly for the lock but has to give up within a second, so that a caller is
    // not held up.
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(error, QStringLiteral("用户默认文件正在被其他进程修改，请稍后重试。"));
    QCOMPARE(readFile(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // file and lock

    // The child sees the end of its input, drops the lock and exits with 0, after which the same
    // save succeeds.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    QCOMPARE(holder.exitCode(), 0);
    QVERIFY2(UserDefaultStore::save(dir.path(), fileModel, with(FileDefaults, 6, 2), &error),
             qPrintable(error));
    Values values;
    QVERIFY(UserDefaultStore::load(dir.path(), fileModel, &values, nullptr));
    QCOMPARE(values, with(FileDefaults, 6, 2));
}

// A lock left by a process that no longer runs does not block saving.
void TestUserDefaultStore::staleLockIsTakenOver()
{
    QTemporaryDir dir;
    const QString lockPath = UserDefaultStore::filePath(dir.path(), fileModel) + ".lock";
    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    QVERIFY(gone.waitForStarted());
    // Read while the process object still knows it; after the process has finished, processId
    // returns 0.
    const qint64 pid = gone.processId();
    // Waiting also collects the ended process, so the number no longer belongs to a live one when
    // the lock is examined.
    QVERIFY(gone.waitForFinished(5000));
    // Imitates the content of a QLockFile: process id, application name and host name, one to a
    // line. The host has to be this machine, since a process id can only be checked locally.
    const QByteArray info = QByteArray::number(pid) + "\n" +
                            QCoreApplication::applicationName().toUtf8() + "\n" +
                            QSysInfo::machineHostName().toUtf8() + "\n";
    QVERIFY(writeFile(lockPath, info));
    QString error;
    QVERIFY2(UserDefaultStore::save(dir.path(), fileModel, FileDefaults, &error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(lockPath));
}

// A lock file that cannot be created at all (even by root) is a folder problem, not a busy lock.
void TestUserDefaultStore::lockErrorReportsFolder()
{
    // The folder already exists, so it need not be created, but the proc file system accepts no
    // new files in it.
    const QString folder = QStringLiteral("/proc/self");
    if (!QFileInfo(folder).isDir())
        QSKIP("no /proc on this system");
    QString error;
    QVERIFY(!UserDefaultStore::save(folder, fileModel, FileDefaults, &error));
    QCOMPARE(error, QStringLiteral("无法创建用户默认目录。"));
}

void TestUserDefaultStore::readOnlyFolderKeepsOldFile()
{
    if (::geteuid() == 0)
        QSKIP("root ignores folder permissions");
    QTemporaryDir dir;
    const QString path = UserDefaultStore::filePath(dir.path(), fileModel);
    QVERIFY(UserDefaultStore::save(dir.path(), fileModel, with(FileDefaults, 6, 1), nullptr));
    const QByteArray old = readFile(path);
    const QFile::Permissions permissions = QFile::permissions(dir.path());
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    QString error;
    const bool saved = UserDefaultStore::save(dir.path(), fileModel, with(FileDefaults, 6, 2), &error);
    // Restored before any check, because a failing check returns at once and would leave a folder
    // that the temporary directory could not empty.
    QFile::setPermissions(dir.path(), permissions);
    QVERIFY(!saved);
    QCOMPARE(error, QStringLiteral("无法创建用户默认目录。"));
    QCOMPARE(readFile(path), old);
}

// The target path taken by a folder: the save file cannot open, and nothing is left behind.
void TestUserDefaultStore::saveOpenFailure()
{
    QTemporaryDir dir;
    const QString name = QFileInfo(UserDefaultStore::filePath(dir.path(), fileModel)).fileName();
    QVERIFY(QDir(dir.path()).mkdir(name));
    QString error;
    QVERIFY(!UserDefaultStore::save(dir.path(), fileModel, FileDefaults, &error));
    const QString prefix = QStringLiteral("写入用户默认失败：");
    QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));
    // Hidden entries are included so that a leftover temporary file with a leading dot would be
    // noticed as well.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{name});
}

// Saves replace the file in one step: a reader running alongside always finds one of the two
// complete files, and no temporary or lock file stays behind.
void TestUserDefaultStore::atomicReplaceUnderConcurrentReads()
{
    QTemporaryDir dir;
    const Values first = with(FileDefaults, 6, 1);
    // Differs from the defaults in all four values, while first differs in one, so the two files
    // have different lengths. The defaults match neither set: if the file vanished for a moment,
    // load would succeed with defaults, and the reader would count that as bad.
    const Values second = Values{{6, 3}, {0x8000, 15}, {0x8008, 255}, {0x8018, 0}};
    QVERIFY(UserDefaultStore::save(dir.path(), fileModel, first, nullptr));

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> bad{0};
    QString firstBad;
    // The thread only counts and leaves judging to the main thread, since a QVERIFY in here would
    // merely return from the lambda.
    std::thread reader([&] {
        while (!stop.load()) {
            Values values;
            QString error;
            const bool ok = UserDefaultStore::load(dir.path(), fileModel, &values, &error);
            if (!ok || (values != first && values != second)) {
                // fetch_add returns the count before the increase, so the text is written once.
                // The main thread reads it only after join, which is why a plain QString will do.
                if (bad.fetch_add(1) == 0)
                    firstBad = error;
            }
            reads.fetch_add(1);
        }
    });
    QString error;
    bool saved = true;
    // Stops at the first failed save but does not check it here: returning with the thread still
    // running would destroy a joinable std::thread and end the program. The first pass writes
    // second, so the content changes with every save.
    for (int i = 0; i < 200 && saved; ++i)
        saved = UserDefaultStore::save(dir.path(), fileModel, i % 2 ? first : second, &error);
    // Makes sure the reader has done a fair number of loads even if all the saves finish before it
    // gets going.
    while (reads.load() < 50)
        QThread::msleep(1);
    stop = true;
    reader.join();
    QVERIFY2(saved, qPrintable(error));
    QVERIFY2(bad.load() == 0, qPrintable(firstBad));
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QFileInfo(UserDefaultStore::filePath(dir.path(), fileModel)).fileName()});
}

void TestUserDefaultStore::readJsonUInt32_data()
{
    QTest::addColumn<QJsonValue>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("value");
    QTest::newRow("0") << QJsonValue(0) << true << 0u;
    // A double holds every 32-bit whole number exactly, so the limit can be tested to the unit:
    // this value passes and the next whole number fails.
    QTest::newRow("max") << QJsonValue(4294967295.0) << true << 4294967295u;
    QTest::newRow("whole double") << QJsonValue(7.0) << true << 7u;
    QTest::newRow("max + 1") << QJsonValue(4294967296.0) << false << 0u;
    QTest::newRow("-1") << QJsonValue(-1) << false << 0u;
    QTest::newRow("fraction") << QJsonValue(2.5) << false << 0u;
    // No ordered comparison with NaN holds, so a check that merely rejects numbers below 0 or
    // above the maximum would let it through.
    QTest::newRow("NaN") << QJsonValue(std::numeric_limits<double>::quiet_NaN()) << false << 0u;
    QTest::newRow("infinity") << QJsonValue(std::numeric_limits<double>::infinity()) << false << 0u;
    QTest::newRow("text") << QJsonValue(QStringLiteral("5")) << false << 0u;
    QTest::newRow("bool") << QJsonValue(true) << false << 0u;
    QTest::newRow("null") << QJsonValue() << false << 0u;
}

void TestUserDefaultStore::readJsonUInt32()
{
    QFETCH(QJsonValue, json);
    QFETCH(bool, ok);
    QFETCH(quint32, value);
    // Starts at 0, so the failing rows also show that no partly converted number is written.
    quint32 out = 0;
    QCOMPARE(UserDefaultStore::readJsonUInt32(json, &out), ok);
    QCOMPARE(out, value);
}

void TestUserDefaultStore::resolveValue()
{
    Group group(fileSpecs());
    // Read-only, so it is no parameter of fileModel and its value has to come from its own text,
    // which is not hexadecimal.
    ItemInfo *notHex = group.add(item("bad", 8, 40).readOnly().withDefault("XY"));
    const Values values = with(FileDefaults, 0x8008, 200);
    quint32 value = 99;
    // Editable with a user value, editable at its default, read-only, sid.
    QVERIFY(UserDefaultStore::resolveValue(group.items[2], fileModel, values, &value));
    QCOMPARE(value, 200u);
    QVERIFY(UserDefaultStore::resolveValue(group.items[1], fileModel, values, &value));
    QCOMPARE(value, 3u);
    // Changed after fileModel was built. The result 0x2A shows that a read-only item is read from
    // the item itself, not from the model.
    group.items[5]->defaultText = QStringLiteral("2A");
    QVERIFY(UserDefaultStore::resolveValue(group.items[5], fileModel, values, &value));
    QCOMPARE(value, 0x2Au);
    QVERIFY(UserDefaultStore::resolveValue(group.items[0], fileModel, values, &value));
    // The sid item has no default text, and empty text resolves to 0.
    QCOMPARE(value, 0u);
    // A parameter missing from the values falls back to the item's default text.
    QVERIFY(UserDefaultStore::resolveValue(group.items[4], fileModel, Values(), &value));
    QCOMPARE(value, 0x10u);
    // Set to something other than 0 so that the check below proves the output is cleared when the
    // text cannot be read.
    value = 99;
    QVERIFY(!UserDefaultStore::resolveValue(notHex, fileModel, values, &value));
    QCOMPARE(value, 0u);
    QVERIFY(!UserDefaultStore::resolveValue(nullptr, fileModel, values, &value));
    QVERIFY(!UserDefaultStore::resolveValue(group.items[2], fileModel, values, nullptr));
}

// --- patch -------------------------------------------------------------------------------------

namespace {

// Goes around buildModel, which would refuse bad bit ranges, so that buildPatch's own checks are
// reached. Keys are 1, 2 and so on in list order, as the rows' values assume, and the signature
// only has to be non-empty to pass validation.
Model handModel(const QList<Parameter> &parameters)
{
    Model model;
    model.libraryId = LibraryId;
    model.moduleIdent = Ident;
    model.configSignature = QStringLiteral("s");
    quint16 key = 1;
    for (const Parameter &p : parameters)
        model.parameters.insert(key++, p);
    return model;
}

// A maxValue of 0 means the full range of the width, for example 15 for four bits. Rows that need
// a maximum at odds with the width pass it explicitly.
Parameter field(const QString &name, int bitOffset, int bitSize, quint32 maxValue = 0)
{
    Parameter p;
    p.name = name;
    p.bitOffset = bitOffset;
    p.bitSize = bitSize;
    // 32 bits are handled apart because shifting a 32-bit number by 32 is undefined in C++.
    p.maxValue = maxValue ? maxValue : (bitSize >= 32 ? 0xFFFFFFFFu : (1u << bitSize) - 1);
    return p;
}

// Builds a full 16-byte field from the few bytes that matter; positions not named are 0.
QByteArray bytes16(const QMap<int, quint8> &set)
{
    QByteArray out(16, '\0');
    for (auto it = set.constBegin(); it != set.constEnd(); ++it)
        out[it.key()] = char(it.value());
    return out;
}

} // namespace

void TestUserDefaultStore::buildPatch_data()
{
    QTest::addColumn<Model>("model");
    QTest::addColumn<Values>("values");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QByteArray>("mask");

    // Bits count upwards from the lowest bit of byte 0, so bit 12 is the upper half of byte 1. The
    // low digit 5 goes there, giving 0x50, and the digit A goes to the lower half of byte 2,
    // giving 0x0A. The mask marks the same eight bits.
    QTest::newRow("8 bits at 12, 0xA5")
        << handModel({field("a", 12, 8)}) << Values{{1, 0xA5}} << QString()
        << bytes16({{1, 0x50}, {2, 0x0A}}) << bytes16({{1, 0xF0}, {2, 0x0F}});
    QTest::newRow("32 bits at 96, all ones")
        << handModel({field("a", 96, 32)}) << Values{{1, 0xFFFFFFFFu}} << QString()
        << bytes16({{12, 0xFF}, {13, 0xFF}, {14, 0xFF}, {15, 0xFF}})
        << bytes16({{12, 0xFF}, {13, 0xFF}, {14, 0xFF}, {15, 0xFF}});
    // The patch is all zero, as if nothing were set; only the mask tells that these four bits are
    // to be cleared.
    QTest::newRow("value 0 clears its bits")
        << handModel({field("a", 0, 4)}) << Values{{1, 0}} << QString() << bytes16({})
        << bytes16({{0, 0x0F}});
    // The first takes bits 0 to 2 and the second starts at bit 3: 5 | (0x11 << 3) = 0x05 | 0x88 =
    // 0x8D.
    QTest::newRow("neighbours in one byte")
        << handModel({field("a", 0, 3), field("b", 3, 5)}) << Values{{1, 5}, {2, 0x11}} << QString()
        << bytes16({{0, 0x8D}}) << bytes16({{0, 0xFF}});
    QTest::newRow("8 bits at 120") << handModel({field("a", 120, 8)}) << Values{{1, 0x81}}
                                   << QString() << bytes16({{15, 0x81}}) << bytes16({{15, 0xFF}});
    QTest::newRow("9 bits at 120") << handModel({field("末", 120, 9)}) << Values{{1, 0}}
                                   << QStringLiteral("参数“末”位范围无效。") << QByteArray()
                                   << QByteArray();
    // The explicit maximum of 1 lets the value 0 pass validation, so the width is what gets
    // refused.
    QTest::newRow("width 0") << handModel({field("零", 0, 0, 1)}) << Values{{1, 0}}
                             << QStringLiteral("参数“零”位范围无效。") << QByteArray() << QByteArray();
    // 16 lies within the stated maximum and passes validation, but needs five bits where the field
    // has four.
    QTest::newRow("value wider than the field")
        << handModel({field("宽", 0, 4, 0xFFFFFFFFu)}) << Values{{1, 16}}
        << QStringLiteral("参数“宽”超出位字段范围。") << QByteArray() << QByteArray();
    // Both fields claim bit 7. They are placed in key order, so the second one finds the bit taken
    // and is named in the message.
    QTest::newRow("overlap: the higher key fails")
        << handModel({field("甲", 0, 8), field("乙", 7, 8)}) << Values{{1, 0}, {2, 0}}
        << QStringLiteral("参数“乙”与其他可编辑参数的位范围重叠。") << QByteArray() << QByteArray();
    // Same overlapping model, but one value is absent, and that is reported before the layout is
    // looked at.
    QTest::newRow("values refused first")
        << handModel({field("甲", 0, 8), field("乙", 7, 8)}) << Values{{1, 0}}
        << QStringLiteral("用户默认参数不完整。") << QByteArray() << QByteArray();
}

void TestUserDefaultStore::buildPatch()
{
    QFETCH(Model, model);
    QFETCH(Values, values);
    QFETCH(QString, error);
    QFETCH(QByteArray, patch);
    QFETCH(QByteArray, mask);

    // The outputs start with recognisable text, because a refused patch must leave the caller's
    // buffers as they were.
    QByteArray outPatch("untouched");
    QByteArray outMask("untouched");
    QString message = QStringLiteral("stale");
    QCOMPARE(UserDefaultStore::buildPatch(model, values, &outPatch, &outMask, &message),
             error.isEmpty());
    QCOMPARE(message, error);
    QCOMPARE(outPatch.toHex(' '), error.isEmpty() ? patch.toHex(' ') : QByteArray("untouched").toHex(' '));
    QCOMPARE(outMask.toHex(' '), error.isEmpty() ? mask.toHex(' ') : QByteArray("untouched").toHex(' '));
}

void TestUserDefaultStore::buildPatchOutputs()
{
    QByteArray one("x");
    QString error;
    // Patch and mask need two separate buffers; passing the same one twice is refused just like a
    // null pointer, and its content is kept.
    QVERIFY(!UserDefaultStore::buildPatch(fileModel, FileDefaults, &one, &one, &error));
    QCOMPARE(error, QStringLiteral("配置参数补丁输出无效。"));
    QVERIFY(!UserDefaultStore::buildPatch(fileModel, FileDefaults, &one, nullptr, &error));
    QCOMPARE(error, QStringLiteral("配置参数补丁输出无效。"));
    QCOMPARE(one, QByteArray("x"));
    // Validation comes before the output check.
    QVERIFY(!UserDefaultStore::buildPatch(fileModel, Values(), &one, &one, &error));
    QCOMPARE(error, QStringLiteral("用户默认参数不完整。"));
}

// Worked example on the file fixture (two parameters sharing index 5, a combo at 16, a parameter
// beside a read-only item at 24), merged into a module's field the way the adapter does it.
void TestUserDefaultStore::buildPatchWorkedExample()
{
    QByteArray patch;
    QByteArray mask;
    const Values values{{6, 2}, {0x8000, 0x0A}, {0x8008, 0xC3}, {0x8018, 0x7E}};
    QVERIFY(UserDefaultStore::buildPatch(fileModel, values, &patch, &mask, nullptr));
    QCOMPARE(patch.toHex(' '), QByteArray("0a c3 02 7e 00 00 00 00 00 00 00 00 00 00 00 00"));
    // Byte 0 is 0f, not ff, because the parameter there is only four bits wide. Byte 4 is 00, as
    // the read-only item at bit 32 is not part of the model.
    QCOMPARE(mask.toHex(' '), QByteArray("0f ff ff ff 00 00 00 00 00 00 00 00 00 00 00 00"));

    // The read-only item at 32 and the unowned high nibble of byte 0 keep the module's bits.
    const QByteArray old = QByteArray::fromHex("f5 00 00 00 99 00 00 00 00 00 00 00 00 00 00 01");
    QByteArray merged(16, '\0');
    for (int i = 0; i < 16; ++i)
        merged[i] = char((patch[i] & mask[i]) | (old[i] & ~mask[i]));
    QCOMPARE(merged.toHex(' '), QByteArray("fa c3 02 7e 99 00 00 00 00 00 00 00 00 00 00 01"));
}

int main(int argc, char **argv)
{
    // Handled before the tests, since Qt Test would otherwise try to read this option as one of
    // its own.
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0) {
        // Gives the child an application name, which QLockFile records in the lock file next to
        // the process id.
        QCoreApplication app(argc, argv);
        return holdLock(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestUserDefaultStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_userdefaultstore.moc"
