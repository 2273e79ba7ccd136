#pragma once
#include <QColor>
#include <QWidget>

namespace Ui {
class QCheckBoxRefresh;
}

// An on/off switch for table cells: the program sets what it shows without a signal; only a
// user's click reports a state.
class QCheckBoxRefresh : public QWidget
{
    Q_OBJECT
public:
    explicit QCheckBoxRefresh(QWidget *parent = nullptr);
    ~QCheckBoxRefresh() override;

    void setText(const QString &text);
    void setBackgroundColor(const QColor &colour);
    // Only the switch is disabled; the cell keeps its colour.
    void setEnabled(bool on);
    void setChecked(bool on);
    bool state() const { return m_state; }

signals:
    void oStateChange(bool value = false);

private slots:
    void on_checkBox_clicked();

private:
    Ui::QCheckBoxRefresh *ui;
    bool m_state = false;
};
