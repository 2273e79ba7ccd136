#include "widgets/ParameterEditors.h"

#include "widgets/MyWidgets.h"
#include "widgets/QCheckBoxRefresh.h"

#include <QCoreApplication>
#include <QRegularExpressionValidator>

namespace ParameterEditors {

QLineEdit *numberEdit(const QString &text, Look look)
{
    QLineEdit *edit = look == Pinned ? new MyLineEdit() : new QLineEdit();
    edit->setText(text);
    return edit;
}

QLineEdit *speedEdit(const QString &text)
{
    QLineEdit *edit = numberEdit(text);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("0|[1-9][0-9]?|100")), edit));
    edit->setToolTip(QCoreApplication::translate("ParameterEditors", "请输入 0～100 的整数。"));
    return edit;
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
    auto *box = new QComboBox;
    for (auto it = enumeration.constBegin(); it != enumeration.constEnd(); ++it)
        box->addItem(it.value(), it.key());
    box->setCurrentIndex(key.canConvert<int>() ? box->findData(key.toInt()) : -1);
    return box;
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
