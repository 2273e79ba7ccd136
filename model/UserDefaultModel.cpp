/*
 * Derives from a CONFIG-DATA group which parameters may carry a user default, and resolves the
 * value to write for an item. buildModel gives each ordinary item a key, checks the editable ones
 * and hashes the descriptions into a signature. Saved values use the same keys: loadSavedValues
 * fills them, and resolveValue finds an item's key through findParameterKey before falling back to
 * its XML text. The only shared state is the loader pointer, which has to be installed before
 * saved values can be read.
 */
#include "model/UserDefaultModel.h"

#include "model/ItemInfo.h"
#include "model/ModuleRules.h"
#include "model/ValueRange.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <atomic>

namespace UserDefaults {

namespace {

constexpr int ParameterFieldBits = 128;

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees what
// was set up before it was installed.
std::atomic<SavedValuesLoader> savedValuesLoader{nullptr};

bool isEditable(const ItemInfo *item)
{
    return item->writable == 1 && (item->style == STYLE_LINEEDIT || item->style == STYLE_COMBOBOX);
}

// The description's default: empty reads as 0.
bool readHexDefault(const QString &text, quint32 *value)
{
    if (text.isEmpty()) {
        *value = 0;
        return true;
    }
    bool ok = false;
    // The text is hexadecimal even without a prefix: 10 reads as 16. Text that does not parse
    // gives 0 and false.
    const uint number = text.toUInt(&ok, 16);
    *value = ok ? number : 0;
    return ok;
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

} // namespace

quint32 fieldMax(int bitSize)
{
    return ValueRange::bitsMax(bitSize);
}

bool buildModel(const QString &libraryId, const QString &moduleIdent, const ItemsInfo *configData,
                Model *model, QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (error)
        *error = QString();
    if (model)
        *model = Model();
    if (!model || !configData || libraryId.isEmpty() || moduleIdent.isEmpty())
        return fail(QStringLiteral("缺少型号或 CONFIG-DATA 描述。"));

    // Counts how often each index occurs among the ordinary items, because an index used more than
    // once cannot serve as a key. This pass also refuses null items, so the next loop can use them
    // unchecked.
    QHash<quint16, int> occurrences;
    for (const ItemInfo *item : configData->items) {
        if (!item)
            return fail(QStringLiteral("CONFIG-DATA 包含无效参数。"));
        if (!ModuleRules::isAreaRole(item->paramType))
            ++occurrences[quint16(item->index)];
    }

    // Filled aside and copied out at the very end, so a failure halfway leaves the caller's model
    // default-built.
    Model built;
    built.libraryId = libraryId;
    built.moduleIdent = moduleIdent;
    QMap<quint16, QJsonObject> descriptions;
    for (const ItemInfo *item : configData->items) {
        if (ModuleRules::isAreaRole(item->paramType))
            continue;
        const quint16 subIndex = quint16(item->index);
        const bool shared = occurrences.value(subIndex) > 1;
        if (shared && item->bitAddress > ParameterFieldBits - 1)
            return fail(QStringLiteral("CONFIG-DATA 重复编号的位偏移无效。"));
        // Items sharing an index are told apart by their bit position: two items with index 5 at
        // bits 8 and 16 get keys 0x8008 and 0x8010. The limit of 127 above keeps these keys at or
        // below 0x807F. A single item whose own index equals such a key is caught by the duplicate
        // check.
        const quint16 key = shared ? quint16(0x8000 + item->bitAddress) : subIndex;
        if (descriptions.contains(key))
            return fail(QStringLiteral("CONFIG-DATA 参数标识重复。"));

        const bool editable = isEditable(item);
        const quint32 mask = ValueRange::keyMask(item->bitLength);
        QJsonArray enumValues;
        QSet<quint32> enumSet;
        for (auto it = item->enumMap.constBegin(); it != item->enumMap.constEnd(); ++it) {
            // Cuts the key to the item's width, so for a 4-bit item a key of 0x13 becomes 3.
            const quint32 value = quint32(it.key()) & mask;
            enumValues.append(jsonNumber(value));
            enumSet.insert(value);
        }
        // Read-only items are described too, so a change to one of them also changes the
        // signature. QJsonObject keeps its keys sorted, so the order of insertion, including the
        // later maxValue, does not affect the text.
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
            // The whole field must lie inside the 128 bits: 16 bits at offset 120 would end at 136
            // and are refused. Only editable items are held to this.
            if (item->bitLength < 1 || item->bitLength > 32 ||
                item->bitAddress + item->bitLength > ParameterFieldBits)
                return fail(itemMessage("参数“%1”位范围无效。", item->name));
            Parameter parameter;
            parameter.name = item->name;
            parameter.subIndex = subIndex;
            parameter.bitOffset = item->bitAddress;
            parameter.bitSize = item->bitLength;
            parameter.maxValue = ModuleRules::parameterMax(moduleIdent, item->name, item->bitLength);
            parameter.enumValues = enumSet;
            if (item->style == STYLE_COMBOBOX && enumSet.isEmpty())
                return fail(itemMessage("参数“%1”缺少枚举定义。", item->name));
            // The default has to respect the same maximum as a user value: with a maxValue of 255,
            // the text 100 reads as 256 and fails the build.
            if (!readHexDefault(item->defaultText, &parameter.xmlDefault) ||
                parameter.xmlDefault > parameter.maxValue)
                return fail(itemMessage("参数“%1”的 XML 默认值无效。", item->name));
            description.insert(QStringLiteral("maxValue"), jsonNumber(parameter.maxValue));
            built.parameters.insert(key, parameter);
        }
        descriptions.insert(key, description);
    }

    if (built.parameters.isEmpty())
        return fail(QStringLiteral("本型号没有可保存的普通参数。"));

    // The map runs in ascending key order, so reordering the items in the description leaves the
    // signature as it was.
    QJsonArray signatureInput;
    for (const QJsonObject &description : qAsConst(descriptions))
        signatureInput.append(description);
    built.configSignature = sha256Hex(QJsonDocument(signatureInput));
    *model = built;
    return true;
}

bool findParameterKey(const Model &model, const ItemInfo *item, quint16 *key)
{
    if (!item || !key)
        return false;
    // Compares index and bit range instead of computing the key, since whether an item uses the
    // 0x8000 form depends on the other items of its group.
    for (auto it = model.parameters.constBegin(); it != model.parameters.constEnd(); ++it) {
        if (it->subIndex == quint16(item->index) && it->bitOffset == item->bitAddress &&
            it->bitSize == item->bitLength) {
            *key = it.key();
            return true;
        }
    }
    return false;
}

bool resolveValue(const ItemInfo *item, const Model &model, const Values &values, quint32 *value)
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
    // Reached by items that are not parameters of the model and by parameters without an entry in
    // the values. False here means the default text is not hexadecimal, and the caller has no
    // value to write.
    return readHexDefault(item->defaultText, value);
}

QString sha256Hex(const QJsonDocument &document)
{
    // The compact form has no whitespace, so equal content gives equal bytes to hash.
    return QString::fromLatin1(
        QCryptographicHash::hash(document.toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
            .toHex());
}

void setSavedValuesLoader(SavedValuesLoader loader)
{
    savedValuesLoader.store(loader, std::memory_order_release);
}

bool loadSavedValues(const Model &model, Values *values, QString *error)
{
    if (const SavedValuesLoader loader = savedValuesLoader.load(std::memory_order_acquire))
        return loader(model, values, error);
    if (values) {
        values->clear();
        // One entry per parameter, as an installed loader would give, so callers can use the map
        // despite the false result.
        for (auto it = model.parameters.constBegin(); it != model.parameters.constEnd(); ++it)
            values->insert(it.key(), it->xmlDefault);
    }
    if (error)
        *error = QStringLiteral("用户默认存储不可用，使用 XML 默认值。");
    return false;
}

} // namespace UserDefaults
