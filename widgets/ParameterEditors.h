#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class QCheckBoxRefresh;
class QColor;
class QComboBox;
class QLineEdit;

// The editors of one parameter item, by its style: a line edit (with the validator its range asks
// for), a choice or an on/off switch. The detail view's BASIC INFO and CONFIG-DATA, the add-module
// and the batch dialogs take theirs from here, so an item is edited the same way and a range rule
// lives once.
namespace ParameterEditors {

enum Look {
    Plain, // the standard widget
    Pinned // a press does not place the cursor, the wheel does not change the choice
};

// A whole-number field showing `text`.
QLineEdit *numberEdit(const QString &text, Look look = Plain);
// A speed parameter: typing stops at a whole number 0..100, and the tool tip says so.
QLineEdit *speedEdit(const QString &text);
// A field that takes 1..`digits` decimal digits and nothing else (no sign, no blank); the range is
// the caller's to check, as the digits may spell more than the item holds.
QLineEdit *digitsEdit(const QString &text, int digits, Look look = Plain);
// A choice of `texts` showing the one at `index` (none for -1).
QComboBox *choiceBox(const QStringList &texts, int index, Look look = Pinned);
// A choice of an enumeration's texts, each carrying its key; it shows the entry of `key`, or none
// when `key` is no number or no entry.
QComboBox *keyedChoiceBox(const QMap<int, QString> &enumeration, const QVariant &key);
// The same over unsigned 64-bit keys, carried as qulonglong; it shows the entry of `key`, or none
// when there is no such entry.
QComboBox *keyedChoiceBox(const QMap<quint64, QString> &choices, quint64 key);
// An on/off switch showing `on` on a cell of `background`.
QCheckBoxRefresh *onOffSwitch(bool on, const QColor &background);

} // namespace ParameterEditors
