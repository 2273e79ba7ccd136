#pragma once
#include "model/ItemInfo.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class QCheckBoxRefresh;
class QLineEdit;
class QTableWidget;
class QTimer;
class Slave;

namespace Ui {
class SettingRegisterData;
}

// The IO test window of one module: its input values refreshed ten times a second, a switch or a
// number field per output, and the running-light test that switches one output channel after
// the other and counts what comes back on a chosen input station. Open it through IoTestWindows.
class SettingRegisterData : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMinIntervalMs = 500;
    static constexpr int kRefreshMs = 100;

    explicit SettingRegisterData(const QString &title, QWidget *parent = nullptr);
    ~SettingRegisterData() override;

    // Attaches the module and builds the tables from a copy of its process-data groups.
    void setSlave(Slave *slave);
    Slave *slave() const { return m_slave.data(); }

    bool isLooping() const { return m_looping; }
    int intervalMs() const { return m_intervalMs; }
    QList<int> readBackCounts() const { return m_readBackCounts; }

signals:
    // Asks the bus side to send the module's outputs and to let `station` report its inputs
    // (share non-zero) or stop reporting (share 0).
    void sigSlaveDataTest(int station, int share, int channel);
    void sigOffLine();
    void sigClosed();

public slots:
    void onUpdateDataItem();
    void onAODataEdit(int index, QString value);
    void onDODataEdit(int index, int value);
    void onShareChannel(QByteArray values, int station);
    void onDeleteSlave();
    void onLoopSendData();

private slots:
    void on_lineEdit_returnPressed();
    void on_looppushButton_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct Row
    {
        QString name;
        int bitAddress = 0;
        QString dataTypeName;
        int paramType = PARAM_OTHER;
        bool writable = false;
        int channels = 0;
        ItemValue value;
    };
    struct Group
    {
        QString name;
        int groupClass = GROUP_OTHER;
        QList<Row> rows;
    };

    QTableWidget *buildTable(const Group &group, int rowCount, const QList<bool> &active);
    // A switch or a number field for each output row.
    void addOutputCells(QTableWidget *table, const Group &group, const QList<bool> &active);
    // The module lives and no reset of its adapter runs.
    bool moduleUsable() const;
    // The checks of an output edit; false when it must not be applied.
    bool outputEditAccepted(bool closeWhenOffline);
    void onSwitch(int row, bool on, QCheckBoxRefresh *box);
    void onBitsField(int row, QLineEdit *field, bool send);
    // The interval field when it holds at least the minimum; -1 otherwise.
    int fieldInterval() const;
    void stopTest();

    Ui::SettingRegisterData *ui;
    QPointer<Slave> m_slave;
    QString m_title;
    QTimer *m_refreshTimer;
    QTimer *m_loopTimer;
    QList<int> m_readBackCounts;
    bool m_looping = false;
    int m_intervalMs = 1000;
    int m_loopCount = 0;
    int m_loopsDone = 0;
    int m_inputStation = -1;
    bool m_hasGroups = false;
    QList<QList<int>> m_ownOutputs; // per output group in key order: the rows of the module's own channels
    int m_outputItemCount = 0;     // items the module's output writes can address
    int m_outputOffset = 0;
    int m_position = 0;
    QHash<int, QString> m_bitsTexts; // last accepted text of each number field
};
