/*
 * Builds the input widgets of parameter items: line edits limited by a pattern, choice boxes and
 * an on/off switch. The restricted line edits start in numberEdit() and get their validator in
 * patternEdit(); both keyed boxes share keyedBox(), which stores the key as item data. The widgets
 * come back without a parent, so the caller has to place or delete them.
 */
#include "widgets/ParameterEditors.h"

#include "widgets/MyWidgets.h"
#include "widgets/QCheckBoxRefresh.h"

#include <QCoreApplication>
#include <QRegularExpressionValidator>

namespace ParameterEditors {

namespace {

QLineEdit *patternEdit(const QString &text, const QString &pattern, Look look)
{
    QLineEdit *edit = numberEdit(text, look);
    // A line edit does not own its validator, so the validator gets the edit as parent and goes
    // with it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    return edit;
}

// Fills a plain box with `choices` in key order and shows the entry of `*key` (none without a key).
template<typename Key>
QComboBox *keyedBox(const QMap<Key, QString> &choices, const Key *key)
{
    auto *box = new QComboBox;
    int shown = -1;
    for (auto it = choices.constBegin(); it != choices.constEnd(); ++it) {
        box->addItem(it.value(), QVariant::fromValue(it.key()));
        if (key && it.key() == *key)
            shown = box->count() - 1;
    }
    // The first item added becomes current by itself, so -1 has to be set to show none.
    box->setCurrentIndex(shown);
    return box;
}

} // namespace

QLineEdit *numberEdit(const QString &text, Look look)
{
    QLineEdit *edit = look == Pinned ? new MyLineEdit() : new QLineEdit();
    edit->setText(text);
    return edit;
}

QLineEdit *speedEdit(const QString &text)
{
    // The whole text must match: 2 and 20 are taken, 200 and 05 refused. The field can still be
    // emptied.
    QLineEdit *edit = patternEdit(text, QStringLiteral("0|[1-9][0-9]?|100"), Plain);
    edit->setToolTip(QCoreApplication::translate("ParameterEditors", "请输入 0～100 的整数。"));
    return edit;
}

QLineEdit *digitsEdit(const QString &text, int digits, Look look)
{
    // 4 digits give [0-9]{1,4}; a count below 1 becomes 1, as {1,0} is no valid pattern.
    return patternEdit(text, QStringLiteral("[0-9]{1,%1}").arg(qMax(1, digits)), look);
}

QComboBox *choiceBox(const QStringList &texts, int index, Look look)
{
    QComboBox *box = look == Pinned ? new MyComboBox() : new QComboBox();
    box->addItems(texts);
    box->setCurrentIndex(index);
    return box;
}

QComboBox *keyedChoiceBox(const QMap<int, QString> &enumeration, const QVariant &key)
{
    bool number = false;
    const int value = key.toInt(&number);
    // A failed conversion yields 0, which could match a real entry, so it is passed on as no key.
    return keyedBox(enumeration, number ? &value : nullptr);
}

QComboBox *keyedChoiceBox(const QMap<quint64, QString> &choices, quint64 key)
{
    return keyedBox(choices, &key);
}

QCheckBoxRefresh *onOffSwitch(bool on, const QColor &background)
{
    auto *toggle = new QCheckBoxRefresh();
    toggle->setChecked(on);
    toggle->setBackgroundColor(background);
    toggle->setStyleSheet(QStringLiteral("background-color:rgba(%1,%2,%3,255)")
                              .arg(background.red())
                              .arg(background.green())
                              .arg(background.blue()));
    return toggle;
}

} // namespace ParameterEditors
