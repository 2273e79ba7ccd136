#pragma once
#include <QtGlobal>

// Parameter-write request ids. Each issuer counts from 1 on its own and tags its ids in the top two
// bits, so that an outcome can never be taken for another issuer's: 10 the module write of the
// detail view, 01 the batch download, 00 the raw parameter table and the BASIC INFO write. The
// adapter keeps its own success message ("修改从站配置成功!") back only for batch ids, which
// collect their results from the finished signals.
namespace RequestIds {

constexpr quint64 DetailWriteTag = quint64(1) << 63;
constexpr quint64 BatchTag = quint64(1) << 62;

// The next number of a counter: 0 is never issued.
inline quint64 next(quint64 &counter)
{
    ++counter;
    if (counter == 0)
        counter = 1;
    return counter;
}

inline bool isBatchRequest(quint64 id) { return (id >> 62) == 1; }

} // namespace RequestIds
