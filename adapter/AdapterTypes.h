#pragma once
#include "comm/AdapterStatus.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// What an adapter reports to its controller, on two queued signals.
//
// sigSlaveLoadingFinished(type, status, list, number): `status` is the adapter status as it was
// when sent (MSG_CONFIG_PROGRESS sends a default AdapterStatus: nothing to show); `list` is the
// module list as it then was, or empty where said; `number` is 0 unless said.
//   MSG_SLAVE_LIST_LOADED    first read done; the list. Empty list with status.localConfig = 1
//                            when a manual adapter shows its local modules.
//   MSG_LOAD_PROGRESS        the bus master is busy; number = its progress count (12 bits).
//   MSG_LOAD_STEP            one per module after a UUID scan reached its end marker.
//   MSG_READ_TIMEOUT         the bus stayed busy past the limit; nothing was read.
//   MSG_SLAVE_LIST_RELOADED  a full re-read ended (also after a failure half-way: the list was
//                            cleared); the views rebuild from the list, then the controller calls
//                            releaseRetiredSlaves().
//   MSG_SLAVE_LIST_CHANGED   modules came, went or took a new configuration; number -10001 when a
//                            module reset waits for onSlaveResetUiCommitted().
//   MSG_ADDRESSES_CLEARED    every module's areas were cleared; empty list.
//   MSG_FORCE_STATE          force mode entered, left, or a leave failed (status.force says which);
//                            also the last message of a successful start-up, and the answer to a
//                            force request that found nothing to do or could not run (the state
//                            asked for was there already, an upgrade runs, the link is down).
//                            Empty list.
//   MSG_STATUS_UPDATE        the status changed; empty list, or the list after a power read.
//   MSG_CONFIG_PROGRESS      a configuration step was committed on the bus.
//   MSG_REQUEST_REFUSED      a re-read or an address assignment was refused: the bus is taken.
//   MSG_SLAVES_DISCOVERED    during the first read: number = modules found so far.
//
// sigErrMessage(type, err, sid, status, a, b): `a` and `b` are always empty. For MSG_COMM_FAULT and
// MSG_DATA_LOST the transport status (a COMM_STATUS_TYPE) is in `status` when that is not
// USB_Success (the periodic refresh, the first read's power and busy reads, force entry, frames of
// an address or reset write), else in `err` (the re-read, the first read's module reads and UUID
// scan, the lamp, the power update, the process-data cycle, leaving force); read it as
// `status != USB_Success ? status : quint8(err)`. USB_Success there: an answer came but too short.
//   MSG_COMM_FAULT           an exchange failed.
//   MSG_DATA_LOST            an answer was missing or too short.
//   MSG_USB_COMM_LOST        err 0xFE (-2): the connection could not be opened or the link went
//                            away while online; err 0xFD (-3): the HID start-up stopped, status = why.
//   MSG_LINK_STATE           err 0xFF (-1): the adapter is back, start-up runs again; 0xFE: closed.
//   MSG_BUS_FAILURE          the connection was suspended (status USB_Suspended); status cleared.
//   MSG_OFFLINE              a request found the adapter offline (err 0xFE).
//   MSG_PARAM_RESULT         BASIC INFO write: err 0xF0 written and saved, 0xF2 applied (after the
//                            apply wait), 0xF1 refused in force mode.
//   MSG_SAVE_RESULT          save in the adapter: err 0 started, 1 saved, 2 failed (status = the
//                            transport status), 3 refused (busy, offline, forced).
//   MSG_SLAVE_CONFIG_RESULT  a module write, reset or lamp: err 0xFF done; 0x00 module or adapter
//                            offline; 0x01 station held by another module; 0x02 rejected by the
//                            adapter; 0x03 forced; 0x04 lamp refused in force mode; 0x31 / 0x32 input
//                            / output area out of range or overlapping; 0x40 write or reset failed,
//                            0x41 not committed (sid -1 and status = transport status when a frame
//                            failed); 0x42 reset target not unique; 0x43 reset refused (upgrade or
//                            CSV plan).
//   MSG_ADDRESS_RESULT       address assignment stopped: err 0x30 inputs, 0x31 outputs do not fit.
//   MSG_DEVICE_LIST_EMPTY    no module takes part in the address assignment.
//   MSG_PROCESS_DATA_MISMATCH err 0x2B: the module at station `sid` has no process data; status
//                            USB_CmdMismatch.
// MSG_LOAD_STARTED, MSG_SLAVE_ITEMS_CHANGED, MSG_CONFIG_MODE_FAILED, MSG_FORCE_START_FAILED,
// MSG_FORCE_ADDRESS_CONFLICT, MSG_COMM_TIMEOUT and MSG_STATION_OUT_OF_RANGE are not sent; their
// numbers stay reserved.
enum adapter_message_type {
    MSG_SLAVE_LIST_LOADED = 0,
    MSG_LOAD_PROGRESS = 1,
    MSG_LOAD_STEP = 2,
    MSG_READ_TIMEOUT = 3,
    MSG_LOAD_STARTED = 4,
    MSG_SLAVE_LIST_RELOADED = 5,
    MSG_SLAVE_LIST_CHANGED = 6,
    MSG_ADDRESSES_CLEARED = 7,
    MSG_SLAVE_ITEMS_CHANGED = 8,
    MSG_CONFIG_MODE_FAILED = 9,
    MSG_FORCE_STATE = 10,
    MSG_FORCE_START_FAILED = 11,
    MSG_STATUS_UPDATE = 15,
    MSG_PARAM_RESULT = 16,
    MSG_DEVICE_LIST_EMPTY = 17,
    MSG_SLAVE_CONFIG_RESULT = 18,
    MSG_ADDRESS_RESULT = 19,
    MSG_SAVE_RESULT = 20,
    MSG_CONFIG_PROGRESS = 21,
    MSG_FORCE_ADDRESS_CONFLICT = 22,
    MSG_USB_COMM_LOST = 24,
    MSG_LINK_STATE = 25,
    MSG_OFFLINE = 27,
    MSG_COMM_FAULT = 28,
    MSG_DATA_LOST = 29,
    MSG_STATION_OUT_OF_RANGE = 30,
    MSG_BUS_FAILURE = 31,
    MSG_COMM_TIMEOUT = 32,
    MSG_REQUEST_REFUSED = 34,
    MSG_SLAVES_DISCOVERED = 35,
    MSG_PROCESS_DATA_MISMATCH = 36,
};
Q_DECLARE_METATYPE(adapter_message_type)

// One row of the adapter's BASIC INFO.
struct AdapterParam
{
    int kind = 0; // 1 choice, 2 integer, 0 text
    int value = 0;
    int index = 0;
    QString name;
    QString text;
    QStringList options;
};
Q_DECLARE_METATYPE(AdapterParam)
