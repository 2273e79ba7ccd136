#pragma once
#include "model/UserDefaultModel.h"

#include <QByteArray>
#include <QString>

class ItemInfo;
class ItemsInfo;
class QJsonDocument;
class QJsonValue;

// User defaults of one device model: the editable CONFIG-DATA parameters, their JSON file and the
// parameter-field patch built from them. Stateless; every function may run in any thread. The
// store installs load() as the modules' loader of saved values when the program starts.
//
// Every function that takes an error text pointer accepts null; a given text is reset to a null
// string on entry and receives the message of a failure. Messages are fixed user texts.
class UserDefaultStore
{
public:
    // The store's records are the module layer's (model/UserDefaultModel.h).
    using Parameter = UserDefaults::Parameter;
    using Model = UserDefaults::Model;
    using Values = UserDefaults::Values;

    UserDefaultStore() = delete;

    // --- model -------------------------------------------------------------------------------
    // Builds the model of one device model from its CONFIG-DATA group. `model` is reset to a
    // default-built one on entry and stays so on failure.
    static bool buildModel(const QString &libraryId, const QString &moduleIdent,
                           const ItemsInfo *configData, Model *model, QString *error);
    // Key of the parameter matching the item's index, bit address and bit length.
    static bool findParameterKey(const Model &model, const ItemInfo *item, quint16 *key);
    // The same; false for a null item or key pointer.
    static bool parameterKey(const Model &model, const ItemInfo *item, quint16 *key);
    // SHA-256 of the document's compact JSON text, 64 lower-case hex digits.
    static QString sha256Hex(const QJsonDocument &document);
    static bool validate(const Model &model, const Values &values, QString *error);

    // --- file --------------------------------------------------------------------------------
    // "UserDefaults" under the application configuration location, computed once per process
    // (empty when the platform has no such location). First call only after the application
    // object exists.
    static const QString &directory();
    static QString filePath(const QString &directory, const Model &model);
    static bool save(const QString &directory, const Model &model, const Values &values,
                     QString *error);
    // On return with a non-null `values` and a model with parameters, `values` holds one entry per
    // parameter: the file's values on success, every xmlDefault on failure. A missing file is
    // success with the defaults.
    static bool load(const QString &directory, const Model &model, Values *values,
                     QString *error);
    // The value a module writes for one CONFIG-DATA item: the user value when the item is a
    // parameter of the model and its key is in `values`, else the item's hex default text.
    static bool resolveValue(const ItemInfo *item, const Model &model, const Values &values,
                             quint32 *value);
    // True only for a finite, whole JSON number in 0..4294967295.
    static bool readJsonUInt32(const QJsonValue &json, quint32 *value);

    // --- patch -------------------------------------------------------------------------------
    // 16-byte value image and 16-byte mask of the editable parameters' bits; the adapter merges
    // each byte as (patch & mask) | (old & ~mask). The outputs are touched only on success.
    static bool buildPatch(const Model &model, const Values &values, QByteArray *patch,
                           QByteArray *mask, QString *error);
};
