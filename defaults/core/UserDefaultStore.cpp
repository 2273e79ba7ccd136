/*
 * Keeps a user's default parameter values for a module in a JSON file that lists only the values
 * differing from the XML defaults. save() writes those differences under a lock and replaces the
 * file as a whole; load() starts from the XML defaults and merges the entries over them. Both rely
 * on validate(), as does buildPatch(), which packs a complete value set into a bit field with a
 * mask of the bits it covers. Model building, key lookup and value resolution are passed on to the
 * module layer, which in turn gets load() as its loader during static initialisation.
 */
#include "defaults/core/UserDefaultStore.h"

#include "model/ItemInfo.h"
#include "model/ModuleRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace {

constexpr int ParameterFieldBits = 128;
// 128 bits make the 16 bytes of both patch and mask, and limit bit offsets in a file to 0 to 127.
constexpr int ParameterFieldBytes = ParameterFieldBits / 8;
constexpr qint64 MaxFileSize = 65536;
constexpr int FormatVersion = 1;

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

void resetError(QString *error)
{
    if (error)
        *error = QString();
}

// Returns false so that a caller can report and leave in one statement. The message is dropped
// when error is null.
bool fail(QString *error, const QString &message)
{
    setError(error, message);
    return false;
}

// Whole numbers go in as integers so that the compact text writes plain digits.
QJsonValue jsonNumber(qint64 number)
{
    return QJsonValue(number);
}

QString itemMessage(const char *format, const QString &name)
{
    return QString::fromUtf8(format).arg(name);
}

quint8 *fieldBytes(QByteArray &field)
{
    // data() detaches a shared array first, so writes reach this array only. The pointer is good
    // until the array is resized.
    return reinterpret_cast<quint8 *>(field.data());
}

// Modules read their saved values through the module layer's loader, which is this store.
bool loadFromDirectory(const UserDefaults::Model &model, UserDefaults::Values *values, QString *error)
{
    return UserDefaultStore::load(UserDefaultStore::directory(), model, values, error);
}

// The registration is a side effect of the initialiser; the constant itself is not read, hence the
// attribute.
[[maybe_unused]] const bool loaderInstalled = (UserDefaults::setSavedValuesLoader(&loadFromDirectory), true);

} // namespace

// --- model -------------------------------------------------------------------------------------

bool UserDefaultStore::buildModel(const QString &libraryId, const QString &moduleIdent,
                                  const ItemsInfo *configData, Model *model, QString *error)
{
    return UserDefaults::buildModel(libraryId, moduleIdent, configData, model, error);
}

bool UserDefaultStore::findParameterKey(const Model &model, const ItemInfo *item, quint16 *key)
{
    return UserDefaults::findParameterKey(model, item, key);
}

bool UserDefaultStore::parameterKey(const Model &model, const ItemInfo *item, quint16 *key)
{
    return UserDefaults::findParameterKey(model, item, key);
}

QString UserDefaultStore::sha256Hex(const QJsonDocument &document)
{
    return UserDefaults::sha256Hex(document);
}

// Checks that the set is complete as well as in range. Equal sizes, together with the test for
// unknown keys, mean that each parameter has exactly one value.
bool UserDefaultStore::validate(const Model &model, const Values &values, QString *error)
{
    resetError(error);
    if (model.libraryId.isEmpty() || model.moduleIdent.isEmpty() ||
        model.configSignature.isEmpty() || model.parameters.isEmpty() ||
        values.size() != model.parameters.size())
        return fail(error, QStringLiteral("用户默认参数不完整。"));
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const auto parameter = model.parameters.constFind(it.key());
        if (parameter == model.parameters.constEnd())
            return fail(error, QStringLiteral("用户默认包含未知参数。"));
        const quint32 value = it.value();
        // The XML default passes even when the enum list lacks it, but nothing may exceed
        // maxValue. With maxValue 15, enum values 0, 1, 2 and default 7, the value 7 passes while
        // 5 and 16 fail. An empty enum list leaves only the upper limit.
        if (value > parameter->maxValue ||
            (!parameter->enumValues.isEmpty() && !parameter->enumValues.contains(value) &&
             value != parameter->xmlDefault))
            return fail(error,
                        itemMessage("参数“%1”超出范围或不属于合法枚举。", parameter->name));
    }
    return true;
}

// --- file --------------------------------------------------------------------------------------

const QString &UserDefaultStore::directory()
{
    static const QString folder = [] {
        const QString location = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        // An empty location must stay empty, as QDir would turn it into a folder relative to the
        // working directory. save() and load() both refuse an empty directory.
        return location.isEmpty() ? QString() : QDir(location).filePath(QStringLiteral("UserDefaults"));
    }();
    return folder;
}

// The JSON array keeps the two parts apart, so "ab" with "c" and "a" with "bc" get different
// names. The configuration signature is not part of the name: a module whose configuration changed
// finds its old file, and load() refuses it by the signature inside.
QString UserDefaultStore::filePath(const QString &directory, const Model &model)
{
    // Only the hash of the identity reaches the file system.
    const QString name =
        sha256Hex(QJsonDocument(QJsonArray{model.libraryId, model.moduleIdent})) +
        QStringLiteral(".json");
    return QDir(directory).filePath(name);
}

bool UserDefaultStore::save(const QString &directory, const Model &model, const Values &values,
                            QString *error)
{
    // Nothing on disk is touched until the whole set is valid, and the loop below can rely on each
    // key being in the model.
    if (!validate(model, values, error))
        return false;
    const QString folderMessage = QStringLiteral("无法创建用户默认目录。");
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return fail(error, folderMessage);

    const QString path = filePath(directory, model);
    // Declared before the save file so that it is released only after the commit.
    QLockFile lock(path + QStringLiteral(".lock"));
    // A timeout of 0 makes this fail at once instead of waiting for the holder.
    if (!lock.tryLock(0)) {
        // Only a lock another live process holds is "busy"; a lock file that cannot be made at
        // all is a folder problem.
        if (lock.error() == QLockFile::LockFailedError)
            return fail(error, QStringLiteral("用户默认文件正在被其他进程修改，请稍后重试。"));
        return fail(error, folderMessage);
    }

    QJsonArray overrides;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const Parameter &parameter = model.parameters[it.key()];
        // When all values equal their defaults the file is still written, with an empty list.
        if (it.value() == parameter.xmlDefault)
            continue;
        QJsonObject entry{{QStringLiteral("subIndex"), jsonNumber(parameter.subIndex)},
                          {QStringLiteral("value"), jsonNumber(it.value())}};
        // The offset is added when the key differs from the subIndex; load() uses it to choose
        // between parameters that share one.
        if (it.key() != parameter.subIndex)
            entry.insert(QStringLiteral("bitOffset"), jsonNumber(parameter.bitOffset));
        overrides.append(entry);
    }
    const QJsonObject root{
        {QStringLiteral("configSignature"), model.configSignature},
        {QStringLiteral("formatVersion"), jsonNumber(FormatVersion)},
        {QStringLiteral("libraryId"), model.libraryId},
        {QStringLiteral("moduleIdent"), model.moduleIdent},
        {QStringLiteral("overrides"), overrides},
    };
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);

    QSaveFile file(path);
    // Without the fallback, open() fails when no temporary file can be made, rather than
    // overwriting the existing file in place.
    file.setDirectWriteFallback(false);
    // A short write counts as a failure too, so a truncated text is not committed.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        // Taken before cancelling, which replaces the reason with its own text.
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(error, QStringLiteral("写入用户默认失败：%1").arg(reason));
    }
    // Only here does the new text replace the old file; if it fails, the previous defaults remain.
    if (!file.commit())
        return fail(error, QStringLiteral("提交用户默认失败：%1").arg(file.errorString()));
    return true;
}

bool UserDefaultStore::load(const QString &directory, const Model &model, Values *values,
                            QString *error)
{
    resetError(error);
    if (!values || model.parameters.isEmpty())
        return fail(error, QStringLiteral("用户默认参数描述无效。"));
    // The defaults go in before the file is looked at, so after a later failure the caller still
    // holds a complete set. Only a null pointer or an empty model leaves values untouched.
    values->clear();
    for (auto it = model.parameters.constBegin(); it != model.parameters.constEnd(); ++it)
        values->insert(it.key(), it->xmlDefault);
    if (directory.isEmpty())
        return fail(error, QStringLiteral("无法确定用户默认目录，使用 XML 默认值。"));

    const QString path = filePath(directory, model);
    // No saved file is a normal case and succeeds with the XML defaults.
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("无法读取用户默认文件：%1").arg(file.errorString()));
    const QString tooLarge = QStringLiteral("用户默认文件超过 64 KiB。");
    if (file.size() > MaxFileSize)
        return fail(error, tooLarge);
    // One byte more than allowed tells a file that grew since the size check.
    const QByteArray data = file.read(MaxFileSize + 1);
    if (data.size() > MaxFileSize)
        return fail(error, tooLarge);
    // A failed read can also return fewer bytes, so the error state is checked before the text is
    // parsed.
    if (file.error() != QFileDevice::NoError)
        return fail(error, QStringLiteral("读取用户默认文件失败：%1").arg(file.errorString()));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(error, QStringLiteral("用户默认文件不是有效 JSON 对象。"));
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("formatVersion"));
    const QJsonValue overrides = root.value(QStringLiteral("overrides"));
    // A missing or non-string field reads as an empty string and so differs from a filled model
    // field. If the model's own field is empty too, validate() refuses it at the end.
    if (!version.isDouble() || version.toDouble() != FormatVersion ||
        root.value(QStringLiteral("libraryId")).toString() != model.libraryId ||
        root.value(QStringLiteral("moduleIdent")).toString() != model.moduleIdent ||
        root.value(QStringLiteral("configSignature")).toString() != model.configSignature ||
        !overrides.isArray())
        return fail(error, QStringLiteral("用户默认文件版本、型号或配置结构不匹配。"));
    const QJsonArray entries = overrides.toArray();
    // Each parameter may appear once at most, so a longer list cannot be valid.
    if (entries.size() > model.parameters.size())
        return fail(error, QStringLiteral("用户默认文件参数数量无效。"));

    // Entries are merged into a copy, so a file that fails halfway leaves the caller with pure
    // defaults and not a mixture.
    Values merged = *values;
    QSet<quint16> seen;
    for (const QJsonValue &element : entries) {
        if (!element.isObject())
            return fail(error, QStringLiteral("用户默认参数记录无效。"));
        const QJsonObject entry = element.toObject();
        quint32 subIndex = 0;
        quint32 value = 0;
        quint32 bitOffset = 0;
        // The offset is optional, but one that is present must be valid.
        const bool hasOffset = entry.contains(QStringLiteral("bitOffset"));
        if (!readJsonUInt32(entry.value(QStringLiteral("subIndex")), &subIndex) ||
            subIndex > 0xFFFF || !readJsonUInt32(entry.value(QStringLiteral("value")), &value) ||
            (hasOffset && (!readJsonUInt32(entry.value(QStringLiteral("bitOffset")), &bitOffset) ||
                           bitOffset > quint32(ParameterFieldBits - 1))))
            return fail(error, QStringLiteral("用户默认包含无效参数编号、偏移或数值。"));

        bool matched = false;
        quint16 key = 0;
        // The scan goes on after a match in order to find a second one. With two parameters of
        // subIndex 5 at offsets 0 and 8, an entry naming only subIndex 5 is refused as ambiguous,
        // while one with bitOffset 8 selects the second.
        for (auto it = model.parameters.constBegin(); it != model.parameters.constEnd(); ++it) {
            if (it->subIndex != subIndex || (hasOffset && quint32(it->bitOffset) != bitOffset))
                continue;
            if (matched)
                return fail(error, QStringLiteral("用户默认的重复编号参数缺少位偏移。"));
            matched = true;
            key = it.key();
        }
        // The key is compared, not the subIndex, so parameters sharing a subIndex can each have an
        // entry.
        if (!matched || seen.contains(key))
            return fail(error, QStringLiteral("用户默认包含未知或重复参数。"));
        seen.insert(key);
        merged[key] = value;
    }
    // The entries were checked only for form so far; limits and enum membership are tested here,
    // before the result is handed over.
    if (!validate(model, merged, error))
        return false;
    *values = merged;
    return true;
}

bool UserDefaultStore::resolveValue(const ItemInfo *item, const Model &model, const Values &values,
                                    quint32 *value)
{
    return UserDefaults::resolveValue(item, model, values, value);
}

// JSON numbers arrive as doubles, which hold every 32-bit integer exactly. 3.0 is accepted, while
// 3.5, -1 and 4294967296 are refused, and a refusal leaves the output unchanged.
bool UserDefaultStore::readJsonUInt32(const QJsonValue &json, quint32 *value)
{
    if (!json.isDouble() || !value)
        return false;
    const double number = json.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || number < 0 ||
        number > 4294967295.0)
        return false;
    *value = quint32(number);
    return true;
}

// --- patch -------------------------------------------------------------------------------------

bool UserDefaultStore::buildPatch(const Model &model, const Values &values, QByteArray *patch,
                                  QByteArray *mask, QString *error)
{
    if (!validate(model, values, error))
        return false;
    // One array for both outputs is refused, because the mask would overwrite the patch.
    if (!patch || !mask || patch == mask)
        return fail(error, QStringLiteral("配置参数补丁输出无效。"));

    // Both fields are built locally, so a failure in the loop leaves the caller's arrays as they
    // were. Bits that no parameter covers stay 0 in both.
    QByteArray bits(ParameterFieldBytes, '\0');
    QByteArray owned(ParameterFieldBytes, '\0');
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const Parameter &parameter = model.parameters[it.key()];
        const int size = parameter.bitSize;
        const int offset = parameter.bitOffset;
        // The range is checked before any bits are read or written, as the field has only 16
        // bytes.
        if (size < 1 || size > 32 || !ModuleRecords::isParameterRange(offset, size))
            return fail(error, itemMessage("参数“%1”位范围无效。", parameter.name));
        const quint32 all = UserDefaults::fieldMax(size);
        if (it.value() > all)
            return fail(error, itemMessage("参数“%1”超出位字段范围。", parameter.name));
        // The mask built so far shows which bits are taken. After a parameter at offset 4 with
        // size 4, one at offset 6 with size 3 would share bits 6 and 7 and is refused.
        if (ModuleRecords::readParameter(fieldBytes(owned), offset, size) != 0)
            return fail(error, itemMessage("参数“%1”与其他可编辑参数的位范围重叠。", parameter.name));
        ModuleRecords::writeParameter(fieldBytes(bits), offset, size, it.value());
        // Marks the full width and not the value, so a parameter set to 0 still claims its bits in
        // the mask.
        ModuleRecords::writeParameter(fieldBytes(owned), offset, size, all);
    }
    *patch = bits;
    *mask = owned;
    return true;
}
