/*
 * Chooses the values that go into a module's parameter field. userDefaultOverrides loads the saved
 * values for the module's model, and writeParameterItemLocked writes either such a default or the
 * item's current value.
 */
#include "model/Slave.h"

#include "model/SlaveInternal.h"

#include <QDebug>

using namespace SlaveDetail;

UserDefaults::Model Slave::userDefaults() const
{
    return locked(m_userDefaults);
}

UserDefaults::Values Slave::userDefaultOverrides() const
{
    const UserDefaults::Model model = userDefaults();
    if (model.parameters.isEmpty())
        return UserDefaults::Values();
    UserDefaults::Values values;
    QString error;
    // A failed load is only logged and its values are still used; without an installed loader
    // these are the XML defaults.
    if (!UserDefaults::loadSavedValues(model, &values, &error))
        qWarning() << "Reset uses XML defaults:" << error;
    return values;
}

bool Slave::writeParameterItemLocked(quint8 *field, const ItemInfo *item, bool withDefaults,
                                     const UserDefaults::Values &values) const
{
    quint32 value = 0;
    if (withDefaults) {
        if (!UserDefaults::resolveValue(item, m_userDefaults, values, &value))
            return false;
    } else {
        value = quint32(ZarnBase::valueToInt(item->value));
    }
    return ModuleRecords::writeParameter(field, item->bitAddress, item->bitLength, value);
}
