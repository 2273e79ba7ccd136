#include "defaults/core/UserDefaultStore.h"

#include "model/ItemInfo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
constexpr int ParameterFieldBytes = ParameterFieldBits / 8;
constexpr qint64 MaxFileSize = 65536;
constexpr int FormatVersion = 1;
const char SpeedModuleIdent[] = "#00003305";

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

bool fail(QString *error, const QString &message)
{
    setError(error, message);
    return false;
}

// Sid, input and output items describe the module's addressing, not its parameters.
bool isCounted(const ItemInfo *item)
{
    return item->paramType != PARAM_SID && item->paramType != PARAM_INPUT &&
           item->paramType != PARAM_OUTPUT;
}

bool isEditable(const ItemInfo *item)
{
    return item->writable == 1 && (item->style == STYLE_LINEEDIT || item->style == STYLE_COMBOBOX);
}

quint32 enumerationMask(int bitLength)
{
    return bitLength >= 1 && bitLength <= 31 ? (quint32(1) << bitLength) - 1 : 0xFFFFFFFFu;
}

quint32 fieldMax(int bitSize)
{
    return bitSize >= 32 ? 0xFFFFFFFFu : (quint32(1) << bitSize) - 1;
}

// The description's default: empty reads as 0.
bool readHexDefault(const QString &text, quint32 *value)
{
    if (text.isEmpty()) {
        *value = 0;
        return true;
    }
    bool ok = false;
    const uint number = text.toUInt(&ok, 16);
    *value = ok ? number : 0;
    return ok;
}

bool isSpeedParameter(const QString &moduleIdent, const QString &name)
{
    return moduleIdent == QLatin1String(SpeedModuleIdent) &&
           (name == QStringLiteral("速度0") || name == QStringLiteral("速度1"));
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

bool testBit(const QByteArray &field, int bit)
{
    return (quint8(field.at(bit >> 3)) >> (bit & 7)) & 1;
}

void putBit(QByteArray &field, int bit, bool on)
{
    const int index = bit >> 3;
    const quint8 flag = quint8(1u << (bit & 7));
    const quint8 byte = quint8(field.at(index));
    field[index] = char(on ? byte | flag : byte & ~flag);
}

} // namespace

// --- model -------------------------------------------------------------------------------------

bool UserDefaultStore::buildModel(const QString &libraryId, const QString &moduleIdent,
                                  const ItemsInfo *configData, Model *model, QString *error)
{
    resetError(error);
    if (model)
        *model = Model();
    if (!model || !configData || libraryId.isEmpty() || moduleIdent.isEmpty())
        return fail(error, QStringLiteral("缺少型号或 CONFIG-DATA 描述。"));

    QHash<quint16, int> occurrences;
    for (const ItemInfo *item : configData->items) {
        if (!item)
            return fail(error, QStringLiteral("CONFIG-DATA 包含无效参数。"));
        if (isCounted(item))
            ++occurrences[quint16(item->index)];
    }

    Model built;
    built.libraryId = libraryId;
    built.moduleIdent = moduleIdent;
    QMap<quint16, QJsonObject> descriptions;
    for (const ItemInfo *item : configData->items) {
        if (!isCounted(item))
            continue;
        const quint16 subIndex = quint16(item->index);
        const bool shared = occurrences.value(subIndex) > 1;
        if (shared && item->bitAddress > ParameterFieldBits - 1)
            return fail(error, QStringLiteral("CONFIG-DATA 重复编号的位偏移无效。"));
        const quint16 key = shared ? quint16(0x8000 + item->bitAddress) : subIndex;
        if (descriptions.contains(key))
            return fail(error, QStringLiteral("CONFIG-DATA 参数标识重复。"));

        const bool editable = isEditable(item);
        const quint32 mask = enumerationMask(item->bitLength);
        QJsonArray enumValues;
        QSet<quint32> enumSet;
        for (auto it = item->enumMap.constBegin(); it != item->enumMap.constEnd(); ++it) {
            const quint32 value = quint32(it.key()) & mask;
            enumValues.append(jsonNumber(value));
            enumSet.insert(value);
        }
        QJsonObject description{
            {QStringLiteral("bitOffset"), jsonNumber(item->bitAddress)},
            {QStringLiteral("bitSize"), jsonNumber(item->bitLength)},
            {QStringLiteral("dataType"), jsonNumber(item->dataType)},
            {QStringLiteral("editable"), editable},
            {QStringLiteral("enumValues"), enumValues},
            {QStringLiteral("paramType"), jsonNumber(item->paramType)},
            {QStringLiteral("role"), jsonNumber(item->writable)},
            {QStringLiteral("style"), jsonNumber(item->style)},
            {QStringLiteral("subIndex"), jsonNumber(subIndex)},
            {QStringLiteral("type"), item->dataTypeName},
        };

        if (editable) {
            if (item->bitLength < 1 || item->bitLength > 32 ||
                item->bitAddress + item->bitLength > ParameterFieldBits)
                return fail(error, itemMessage("参数“%1”位范围无效。", item->name));
            Parameter parameter;
            parameter.name = item->name;
            parameter.subIndex = subIndex;
            parameter.bitOffset = item->bitAddress;
            parameter.bitSize = item->bitLength;
            parameter.maxValue = fieldMax(item->bitLength);
            if (isSpeedParameter(moduleIdent, item->name))
                parameter.maxValue = qMin<quint32>(parameter.maxValue, 100);
            parameter.enumValues = enumSet;
            if (item->style == STYLE_COMBOBOX && enumSet.isEmpty())
                return fail(error, itemMessage("参数“%1”缺少枚举定义。", item->name));
            if (!readHexDefault(item->defaultText, &parameter.xmlDefault) ||
                parameter.xmlDefault > parameter.maxValue)
                return fail(error, itemMessage("参数“%1”的 XML 默认值无效。", item->name));
            description.insert(QStringLiteral("maxValue"), jsonNumber(parameter.maxValue));
            built.parameters.insert(key, parameter);
        }
        descriptions.insert(key, description);
    }

    if (built.parameters.isEmpty())
        return fail(error, QStringLiteral("本型号没有可保存的普通参数。"));

    QJsonArray signatureInput;
    for (const QJsonObject &description : qAsConst(descriptions))
        signatureInput.append(description);
    built.configSignature = sha256Hex(QJsonDocument(signatureInput));
    *model = built;
    return true;
}

bool UserDefaultStore::findParameterKey(const Model &model, const ItemInfo *item, quint16 *key)
{
    if (!item || !key)
        return false;
    for (auto it = model.parameters.constBegin(); it != model.parameters.constEnd(); ++it) {
        if (it->subIndex == quint16(item->index) && it->bitOffset == item->bitAddress &&
            it->bitSize == item->bitLength) {
            *key = it.key();
            return true;
        }
    }
    return false;
}

bool UserDefaultStore::parameterKey(const Model &model, const ItemInfo *item, quint16 *key)
{
    return item && key && findParameterKey(model, item, key);
}

QString UserDefaultStore::sha256Hex(const QJsonDocument &document)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(document.toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
            .toHex());
}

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
        return location.isEmpty() ? QString() : QDir(location).filePath(QStringLiteral("UserDefaults"));
    }();
    return folder;
}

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
    if (!validate(model, values, error))
        return false;
    const QString folderMessage = QStringLiteral("无法创建用户默认目录。");
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return fail(error, folderMessage);

    const QString path = filePath(directory, model);
    // Declared before the save file so that it is released only after the commit.
    QLockFile lock(path + QStringLiteral(".lock"));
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
        if (it.value() == parameter.xmlDefault)
            continue;
        QJsonObject entry{{QStringLiteral("subIndex"), jsonNumber(parameter.subIndex)},
                          {QStringLiteral("value"), jsonNumber(it.value())}};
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
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        // Taken before cancelling, which replaces the reason with its own text.
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(error, QStringLiteral("写入用户默认失败：%1").arg(reason));
    }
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
    values->clear();
    for (auto it = model.parameters.constBegin(); it != model.parameters.constEnd(); ++it)
        values->insert(it.key(), it->xmlDefault);
    if (directory.isEmpty())
        return fail(error, QStringLiteral("无法确定用户默认目录，使用 XML 默认值。"));

    const QString path = filePath(directory, model);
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
    if (file.error() != QFileDevice::NoError)
        return fail(error, QStringLiteral("读取用户默认文件失败：%1").arg(file.errorString()));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(error, QStringLiteral("用户默认文件不是有效 JSON 对象。"));
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("formatVersion"));
    const QJsonValue overrides = root.value(QStringLiteral("overrides"));
    if (!version.isDouble() || version.toDouble() != FormatVersion ||
        root.value(QStringLiteral("libraryId")).toString() != model.libraryId ||
        root.value(QStringLiteral("moduleIdent")).toString() != model.moduleIdent ||
        root.value(QStringLiteral("configSignature")).toString() != model.configSignature ||
        !overrides.isArray())
        return fail(error, QStringLiteral("用户默认文件版本、型号或配置结构不匹配。"));
    const QJsonArray entries = overrides.toArray();
    if (entries.size() > model.parameters.size())
        return fail(error, QStringLiteral("用户默认文件参数数量无效。"));

    Values merged = *values;
    QSet<quint16> seen;
    for (const QJsonValue &element : entries) {
        if (!element.isObject())
            return fail(error, QStringLiteral("用户默认参数记录无效。"));
        const QJsonObject entry = element.toObject();
        quint32 subIndex = 0;
        quint32 value = 0;
        quint32 bitOffset = 0;
        const bool hasOffset = entry.contains(QStringLiteral("bitOffset"));
        if (!readJsonUInt32(entry.value(QStringLiteral("subIndex")), &subIndex) ||
            subIndex > 0xFFFF || !readJsonUInt32(entry.value(QStringLiteral("value")), &value) ||
            (hasOffset && (!readJsonUInt32(entry.value(QStringLiteral("bitOffset")), &bitOffset) ||
                           bitOffset > quint32(ParameterFieldBits - 1))))
            return fail(error, QStringLiteral("用户默认包含无效参数编号、偏移或数值。"));

        bool matched = false;
        quint16 key = 0;
        for (auto it = model.parameters.constBegin(); it != model.parameters.constEnd(); ++it) {
            if (it->subIndex != subIndex || (hasOffset && quint32(it->bitOffset) != bitOffset))
                continue;
            if (matched)
                return fail(error, QStringLiteral("用户默认的重复编号参数缺少位偏移。"));
            matched = true;
            key = it.key();
        }
        if (!matched || seen.contains(key))
            return fail(error, QStringLiteral("用户默认包含未知或重复参数。"));
        seen.insert(key);
        merged[key] = value;
    }
    if (!validate(model, merged, error))
        return false;
    *values = merged;
    return true;
}

bool UserDefaultStore::resolveValue(const ItemInfo *item, const Model &model, const Values &values,
                                    quint32 *value)
{
    if (!item || !value)
        return false;
    quint16 key = 0;
    if (findParameterKey(model, item, &key)) {
        const auto found = values.constFind(key);
        if (found != values.constEnd()) {
            *value = found.value();
            return true;
        }
    }
    return readHexDefault(item->defaultText, value);
}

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
    if (!patch || !mask || patch == mask)
        return fail(error, QStringLiteral("配置参数补丁输出无效。"));

    QByteArray bits(ParameterFieldBytes, '\0');
    QByteArray owned(ParameterFieldBytes, '\0');
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const Parameter &parameter = model.parameters[it.key()];
        const int size = parameter.bitSize;
        const int offset = parameter.bitOffset;
        if (size < 1 || size > 32 || offset < 0 || offset > ParameterFieldBits - size)
            return fail(error, itemMessage("参数“%1”位范围无效。", parameter.name));
        if (it.value() > fieldMax(size))
            return fail(error, itemMessage("参数“%1”超出位字段范围。", parameter.name));
        for (int i = 0; i < size; ++i) {
            if (testBit(owned, offset + i))
                return fail(error,
                            itemMessage("参数“%1”与其他可编辑参数的位范围重叠。", parameter.name));
        }
        for (int i = 0; i < size; ++i) {
            putBit(bits, offset + i, (it.value() >> i) & 1);
            putBit(owned, offset + i, true);
        }
    }
    *patch = bits;
    *mask = owned;
    return true;
}
