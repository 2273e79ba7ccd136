/*
 * Answers every call with its failure or empty result: false from the bool functions and an empty
 * string from the others. No file is read or written.
 */
#include "defaults/UserDefaultStore.h"

#include "model/ItemInfo.h"

#include <QJsonDocument>
#include <QJsonValue>

bool UserDefaultStore::buildModel(const QString &, const QString &, const ItemsInfo *, Model *model,
                                  QString *error)
{
    // The message is cleared, not set, so a caller must go by the return value and not by the
    // text.
    if (error)
        *error = QString();
    if (model)
        *model = Model();
    return false;
}

// The key behind the pointer is left as the caller had it.
bool UserDefaultStore::findParameterKey(const Model &, const ItemInfo *, quint16 *) { return false; }

bool UserDefaultStore::parameterKey(const Model &, const ItemInfo *, quint16 *) { return false; }

QString UserDefaultStore::sha256Hex(const QJsonDocument &) { return QString(); }

bool UserDefaultStore::validate(const Model &, const Values &, QString *error)
{
    if (error)
        *error = QString();
    return false;
}

const QString &UserDefaultStore::directory()
{
    // Static because a reference is returned, which must outlive the call.
    static const QString folder;
    return folder;
}

QString UserDefaultStore::filePath(const QString &, const Model &) { return QString(); }

bool UserDefaultStore::save(const QString &, const Model &, const Values &, QString *error)
{
    if (error)
        *error = QString();
    return false;
}

// The values are not touched, not even filled with defaults.
bool UserDefaultStore::load(const QString &, const Model &, Values *, QString *error)
{
    if (error)
        *error = QString();
    return false;
}

bool UserDefaultStore::resolveValue(const ItemInfo *, const Model &, const Values &, quint32 *)
{
    return false;
}

bool UserDefaultStore::readJsonUInt32(const QJsonValue &, quint32 *) { return false; }

// Neither patch nor mask is written.
bool UserDefaultStore::buildPatch(const Model &, const Values &, QByteArray *, QByteArray *,
                                  QString *error)
{
    if (error)
        *error = QString();
    return false;
}
