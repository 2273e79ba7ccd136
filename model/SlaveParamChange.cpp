/*
 * Runs a parameter change from request to result. A local module applies the record to itself and
 * answers at once; one on the bus first claims the shared busy token, then passes the record on by
 * signal and stays active until finishParamChange. The return value says whether the request was
 * accepted, while sigParamChangeFinished carries the outcome, refusals included.
 */
#include "model/Slave.h"

#include "model/SlaveInternal.h"

using namespace SlaveDetail;

bool Slave::requestParamChange(RIDURURA record, qulonglong requestId)
{
    return requestParamChange(ParameterImage(record), requestId);
}

bool Slave::requestParamChange(ParameterImage image, qulonglong requestId)
{
    const QByteArray ownUuid = uuid();
    auto refuse = [&](const QString &text) {
        emit sigParamChangeFinished(requestId, ownUuid, false, false, text);
        return false;
    };
    if (!hasModel())
        return refuse(tr("设备参数模型无效，未执行修改。"));
    // Finishing can fail on the control mode, so it is done before any state is changed or a token
    // taken.
    if (!image.isFinishedFor(this) && !image.finish(*this))
        return refuse(tr("控制模式无效，未执行参数修改。"));
    const RIDURURA record = image.record();
    if (isLocal()) {
        {
            // The inner block frees m_lock before the signals go out, so a directly connected slot
            // can call methods that lock it.
            const std::lock_guard<std::mutex> lock(m_lock);
            parseRecordLocked(record.widened(), m_suportAsynChannel, false);
            applyControlModeLocked();
            m_stationNumber = m_configuredStation = record.stationToSet();
            // Station 0 means not configured: link state 1, offline, and word 4 set to 1.
            const bool configured = m_stationNumber != 0;
            m_linkState = configured ? 2 : 1;
            m_online = configured;
            m_words.setWord(4, configured ? 0 : 1);
        }
        emit sigUpdateStaticConfig();
        emit sigParamChangeFinished(requestId, ownUuid, true, false, QString());
        return true;
    }
    if (!onBus() || !isStatusOnline())
        return refuse(tr("从站不在线，未执行参数修改。"));
    const QString resetRunning = tr("从站复位正在进行，请稍后重试。");
    const Token reset = resetTokenForUse();
    if (reset && reset->loadAcquire() != 0)
        return refuse(resetRunning);
    const Token param = paramBusyToken();
    // Test and set are one atomic step, so of two requests sharing the token just one gets past
    // here.
    if (!param || !param->testAndSetOrdered(0, 1))
        return refuse(tr("已有从站参数正在修改，请稍后重试。"));
    // A reset that started between the two checks keeps the bus: give the token back.
    if (reset && reset->loadAcquire() != 0) {
        param->storeRelease(0);
        return refuse(resetRunning);
    }
    // Marks that this module holds the token. It is set before the signal because a directly
    // connected slot may finish the change inside the emit.
    m_paramChangeActive.storeRelease(1);
    emit sigSetUUIDConfig(record, requestId, ownUuid);
    return true;
}

void Slave::finishParamChange(qulonglong requestId, QByteArray uuid, bool success, bool uncertain,
                              QString message)
{
    // The step from 1 to 0 succeeds once per claim, so a repeated call cannot free a token that
    // another module has taken since. The result is still reported.
    if (m_paramChangeActive.testAndSetOrdered(1, 0)) {
        if (const Token param = paramBusyToken())
            param->storeRelease(0);
    }
    emit sigParamChangeFinished(requestId, uuid, success, uncertain, message);
}
