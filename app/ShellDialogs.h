#pragma once
#include "adapter/AdapterBatchTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Adapter;
class Slave;
class QWidget;

// The windows the shell opens from its menus, one function each, so that the callers stay the
// same whichever dialog class answers. Every dialog runs through UiNotify.
namespace ShellDialogs {

// The close warning for unsaved work: true when the user chose "强制退出".
bool unsavedWorkLeaveAnyway(QWidget *parent);

// Address totals before the automatic assignment; onConfirm runs when the user confirms.
void autoAddress(QWidget *parent, quint16 input, quint16 output, const std::function<void()> &onConfirm);

// The add-module dialog of a manual adapter; onCreate gets the station and the 66-byte record.
// `existing` gives the adapter's modules at each add, whose stations and areas are refused.
void addModule(QWidget *parent, const std::function<void(int, QByteArray)> &onCreate,
               const std::function<QList<Slave *>()> &existing = {});

// The cycle-time calculator.
void loopTime(QWidget *parent, float baseTime, float perByteTime, unsigned packedBitCounts);

// The station-number repair dialog over a snapshot; false when the snapshot lists nothing to
// repair (the dialog is not shown then). onSend gets the checked tasks.
bool stationRepair(QWidget *parent, const RepeatSidTaskList &snapshot,
                   const std::function<void(RepeatSidTaskList)> &onSend);

// The firmware upgrade dialog; onUpgradeMark gets the upgrade mark of all tabs (false at its end),
// sessionSerials the serial numbers the adapter tabs hold open, which the dialog leaves alone.
void firmwareUpgrade(const std::function<void(bool)> &onUpgradeMark,
                     const std::function<QStringList()> &sessionSerials = {});

// The device description import (not waited for); onLoaded after a file was copied into ./Xml.
void importDescriptions(QWidget *parent, const std::function<void()> &onLoaded);

// The default-parameter editor; each saved model is applied to the adapters the function gives
// at that moment.
void editDefaults(QWidget *parent, const std::function<QList<Adapter *>()> &adapters);

void about();

} // namespace ShellDialogs
