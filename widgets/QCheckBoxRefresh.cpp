/*
 * Wraps a form's check box and keeps its own copy of the state. setChecked() changes both without
 * a report, while a user's click arrives in on_checkBox_clicked(), which setupUi() connects by its
 * name, and is passed on as oStateChange().
 */
#include "widgets/QCheckBoxRefresh.h"

#include "ui_QCheckBoxRefresh.h"

QCheckBoxRefresh::QCheckBoxRefresh(QWidget *parent) : QWidget(parent), ui(new Ui::QCheckBoxRefresh)
{
    ui->setupUi(this);
}

QCheckBoxRefresh::~QCheckBoxRefresh() { delete ui; }

void QCheckBoxRefresh::setText(const QString &text) { ui->checkBox->setText(text); }

void QCheckBoxRefresh::setBackgroundColor(const QColor &colour)
{
    setStyleSheet(QStringLiteral("background-color:rgba(%1,%2,%3,255)")
                      .arg(colour.red())
                      .arg(colour.green())
                      .arg(colour.blue()));
}

void QCheckBoxRefresh::setEnabled(bool on) { ui->checkBox->setEnabled(on); }

void QCheckBoxRefresh::setChecked(bool on)
{
    if (on == m_state)
        return;
    m_state = on;
    // QCheckBox::setChecked() does not emit clicked(), so this does not reach the slot below.
    ui->checkBox->setChecked(on);
}

void QCheckBoxRefresh::on_checkBox_clicked()
{
    // The box toggled itself already; the remembered state is what decides.
    m_state = !m_state;
    ui->checkBox->setChecked(m_state);
    emit oStateChange(m_state);
}
