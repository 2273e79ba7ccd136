/*
 * Turns a module's two status bytes into single-bit status words, a link state, a caption and the
 * normal or abnormal texts of the basic info rows. decodeStatusLocked handles the first byte for
 * applyStatusByte, which emits nothing, and for updateStatus, which signals a changed byte;
 * updateExtendedStatus handles the second. The decoded state is shared, so decodeStatusLocked must
 * be called with m_lock held.
 */
#include "model/Slave.h"

#include "model/SlaveInternal.h"

using namespace SlaveDetail;

namespace {

constexpr quint32 captionBlack = 0xFF000000u;
constexpr quint32 captionRed = 0xFFDD2222u;

bool bit(uchar byte, int n)
{
    return (byte >> n) & 1;
}

} // namespace

bool Slave::decodeStatusLocked(uchar statusByte1)
{
    // Words 1 to 4 are written on each call, changed byte or not: 0x13 sets words 1, 2 and 4 and
    // clears word 3.
    m_words.setWord(1, bit(statusByte1, 0));
    m_words.setWord(2, bit(statusByte1, 1));
    m_words.setWord(3, bit(statusByte1, 2));
    m_words.setWord(4, bit(statusByte1, 4));
    if (!bit(statusByte1, 0)) {
        m_linkState = 0;
        m_online = false;
    } else if (m_stationNumber != 0) {
        // With a station number set, the module counts as online only if m_linkState already holds
        // 2; this method never sets that state.
        m_online = m_linkState == 2;
    } else {
        m_linkState = 1;
        m_online = false;
    }
    if (statusByte1 == m_statusBytes[0])
        return false;
    m_statusBytes[0] = statusByte1;
    m_words.setWord(5, bit(statusByte1, 5));
    return true;
}

void Slave::applyStatusByte(uchar statusByte1)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    decodeStatusLocked(statusByte1);
}

void Slave::updateStatus(uchar statusByte1)
{
    QString caption;
    quint32 colour = captionBlack;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!decodeStatusLocked(statusByte1))
            return;
        if (m_stationNumber != 0) {
            // The brackets hold the second dash-separated part of the model name: AB-12-C gives
            // 12, a name without a dash gives nothing.
            caption = tr("站号：") + QString::number(m_configuredStation) + QStringLiteral(" (") +
                      m_modelName.split(QLatin1Char('-')).value(1) + QStringLiteral(")");
        } else {
            caption = tr("未设定");
            colour = captionRed;
        }
    }
    // Emitted after the lock is released, so a directly connected slot can take m_lock itself.
    emit sigFaultChange();
    emit sigCaptionChanged(caption, colour);
}

void Slave::updateExtendedStatus(uchar statusByte2)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < 6; ++i)
        m_words.setWord(7 + i, bit(statusByte2, i));
    // While there are no item groups the byte is not stored, so the same byte can still fill the
    // rows later.
    if (!m_itemGroups || statusByte2 == m_statusBytes[1])
        return;
    m_statusBytes[1] = statusByte2;
    const ItemsInfo *basic = groupLocked(basicInfoName);
    if (!basic)
        return;
    static const int rowWords[8] = {SlaveStatusWords::CommunicationAbnormal,
                                    SlaveStatusWords::ParameterAbnormal,
                                    SlaveStatusWords::MainPowerLow,
                                    SlaveStatusWords::IsolatedPowerAbnormal,
                                    SlaveStatusWords::Fault1,
                                    SlaveStatusWords::Fault2,
                                    SlaveStatusWords::ExtendedFault1,
                                    SlaveStatusWords::ExtendedFault2};
    // The first four items are not status rows: 12 items give 8 rows, 3 items give -1 and the loop
    // does not run. Rows past the eighth read normal.
    const int rows = quint8(basic->items.size()) - 4;
    for (int i = 0; i < rows; ++i) {
        ItemInfo *item = basic->items.at(4 + i);
        if (!item)
            continue;
        const bool abnormal = i < 8 && m_words.word(rowWords[i]) != 0;
        item->value.bytes = abnormal ? QByteArrayLiteral("abnormal") : QByteArrayLiteral("normal");
    }
}
