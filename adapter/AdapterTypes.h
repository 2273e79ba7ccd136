#pragma once
#include "comm/AdapterStatus.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// What an adapter reports to its controller.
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
