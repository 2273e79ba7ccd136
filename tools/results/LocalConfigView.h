#pragma once
#include <QDialog>
#include <QList>

class QPushButton;
class QTableWidget;
class Slave;

// After a configuration download: which modules took their configuration (green) and which did
// not (red), failures first.
class LocalConfigView : public QDialog
{
    Q_OBJECT
public:
    explicit LocalConfigView(QWidget *parent = nullptr);

    void setResults(const QList<Slave *> &succeeded, const QList<Slave *> &failed);
    QTableWidget *table() const { return tableWidget; }

private slots:
    void on_pushButton_clicked();

private:
    void addRow(int row, Slave *slave, bool success);

    QTableWidget *tableWidget;
    QPushButton *pushButton;
};
