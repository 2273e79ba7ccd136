#pragma once
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>

class ItemInfo;
class ItemsInfo;
class QJsonDocument;

// Which CONFIG-DATA parameters of a device model may carry a user default, and which value a
// module writes for an item. The module objects use these rules; the user default store
// (defaults/core/UserDefaultStore.h) keeps the values in files and answers the module through
// the loader it installs here, so the module layer never reaches up into the store.
//
// Every function that takes an error text pointer accepts null; a given text is reset to a null
// string on entry and receives the message of a failure. Messages are fixed user texts.
namespace UserDefaults {

// One CONFIG-DATA item that may carry a user default.
struct Parameter
{
    QString name;
    quint32 xmlDefault = 0; // the description's default text read as hexadecimal
    quint16 subIndex = 0;   // the item's index as an unsigned number
    int bitOffset = 0;      // 0..127 in the 128-bit parameter field
    int bitSize = 0;        // 1..32
    quint32 maxValue = 0;
    QSet<quint32> enumValues; // empty: any value up to maxValue
};

// Identity and editable parameters of one device model. A default-built model has empty texts
// and no parameters.
struct Model
{
    QString libraryId;       // manufacturer, imageDir, protcolVersion joined by U+001F
    QString moduleIdent;     // "#0000xxxx"
    QString configSignature; // 64 lower-case hex digits over the CONFIG-DATA description
    QMap<quint16, Parameter> parameters; // by parameter key, ascending
};

// Parameter key -> value; a valid map has one entry per parameter of its model.
using Values = QMap<quint16, quint32>;

// Builds the model of one device model from its CONFIG-DATA group. `model` is reset to a
// default-built one on entry and stays so on failure.
bool buildModel(const QString &libraryId, const QString &moduleIdent, const ItemsInfo *configData,
                Model *model, QString *error);
// Key of the parameter matching the item's index, bit address and bit length; false for a null
// item or key pointer.
bool findParameterKey(const Model &model, const ItemInfo *item, quint16 *key);
// The value a module writes for one CONFIG-DATA item: the user value when the item is a
// parameter of the model and its key is in `values`, else the item's hex default text.
bool resolveValue(const ItemInfo *item, const Model &model, const Values &values, quint32 *value);
// SHA-256 of the document's compact JSON text, 64 lower-case hex digits.
QString sha256Hex(const QJsonDocument &document);
// The largest value of a field of 1..32 bits.
quint32 fieldMax(int bitSize);

// The saved values of a model, as UserDefaultStore::load gives them: on return with a non-null
// `values` and a model with parameters, one entry per parameter (every xmlDefault on failure).
using SavedValuesLoader = bool (*)(const Model &model, Values *values, QString *error);
// The user default store installs its loader when the program starts. Any thread may load.
void setSavedValuesLoader(SavedValuesLoader loader);
// Through the installed loader; without one, the XML defaults and false.
bool loadSavedValues(const Model &model, Values *values, QString *error);

} // namespace UserDefaults

Q_DECLARE_METATYPE(UserDefaults::Model)
Q_DECLARE_METATYPE(UserDefaults::Values)
