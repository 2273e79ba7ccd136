#pragma once
#include "adapter/AdapterBatchTypes.h"

#include <QDialog>
#include <QList>
#include <QString>

class QLineEdit;
class QPushButton;
class QTableWidget;

// New station numbers for the modules of one adapter whose number is missing, above 128 or
// shared with another module. The validated tasks leave through sigSetRepeatSid.
class UnAllocation : public QDialog
{
    Q_OBJECT
public:
    explicit UnAllocation(QWidget *parent = nullptr);
    ~UnAllocation() override;

    // True when at least one module needs repair (one row per such module).
    bool setDevices(const RepeatSidTaskList &devices);

    QTableWidget *table() const { return tableWidget; }
    QLineEdit *stationEdit(int row) const;

signals:
    void sigSetRepeatSid(RepeatSidTaskList tasks);

private slots:
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();

private:
    void addDeviceRow(const RepeatSidTask &task);
    void markInvalidCell(int row, const QString &message);
    void resetCells();

    RepeatSidTaskList repairTasks;
    QList<int> occupiedStations;
    int highestOccupied = 0;

    QTableWidget *tableWidget;
    QPushButton *pushButton;
    QPushButton *pushButton_2;
};
