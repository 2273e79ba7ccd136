#include "widgets/dialogs/mainWindowManagement.h"

mainWindowManagement *mainWindowManagement::instance()
{
    // Outlives the main window on purpose: late queued signals may still look a window up.
    static mainWindowManagement *registry = new mainWindowManagement;
    return registry;
}
