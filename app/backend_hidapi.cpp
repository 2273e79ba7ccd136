/*
 * Makes one function-static hidapi backend current; it lives until program exit.
 */
#include "app/HidBackendChoice.h"
#include "comm/HidapiBackend.h"

void installHidBackend()
{
    static HidapiBackend backend;
    HidBackend::setCurrent(&backend);
}
