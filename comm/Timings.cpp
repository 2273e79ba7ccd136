/*
 * Returns one shared Timings, built on first use from its member defaults.
 */
#include "comm/Timings.h"

const Timings &Timings::defaults()
{
    static const Timings value;
    return value;
}
