#pragma once
#include "model/ItemInfo.h"
#include "model/ModuleRecords.h"
#include "model/ParameterImage.h"
#include "model/Slave.h"
#include "views/detail/ItemSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QTabWidget>

class Adapter;
class QComboBox;
class QCheckBoxRefresh;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class SlaveAllInfo;

namespace Ui {
class SlaveInfoView;
}

// The detail tabs of an adapter page: one module as a tab per parameter group (BASIC INFO,
// CONFIG-DATA, inputs, outputs) and its raw record ("GDB"), or one adapter's BASIC INFO with its
// set button, or nothing. It starts the module write, the BASIC INFO write and the module reset
// and shows their outcomes.
//
// The module lives in its adapter's thread: the view copies what it shows through the module's
// locked accessors and inspectGroups, and changes it only through its requests. Edits stay in the
// view until a write sends them; the module and its items keep the values last written or read.
class SlaveInfoView : public QTabWidget
{
    Q_OBJECT
public:
    explicit SlaveInfoView(QWidget *parent = nullptr);
    ~SlaveInfoView() override;

    // `groups` only has to be the module's group map (null shows nothing); the view reads the groups
    // through the module. `unused` is carried for the caller. A non-zero `staticAdapter` marks a
    // manual adapter: "保存配置" instead of "设置" and no reset button.
    void showSlave(Slave *module, Slave::ItemGroups *groups, int unused, int staticAdapter);
    void showAdapter(Adapter *adapter);
    void clearView();

    // The configuration image the write button would send, as the CONFIG-DATA rows stand; empty
    // with the message of the first refusing row.
    // `finished` receives the image with the control-mode rule applied, as the write sends it.
    QByteArray configTableImage(QString *refusal = nullptr, QWidget **focus = nullptr,
                                ParameterImage *finished = nullptr) const;

    int rememberedTab() const { return m_rememberedTab; }
    // The pending BASIC INFO flag byte and threshold, as the adapter tab's editors stand.
    quint8 basicInfoFlags() const { return m_basicFlags; }
    quint16 basicInfoThreshold() const { return m_basicThreshold; }

signals:
    void sigOffLine();
    void sigShowCurrSwapMemoryView(int, int start, int leng, XML_ItemParamType type);

public slots:
    void onResetStateChanged(int state);
    void onConfigSetFinished(qulonglong requestId, QByteArray uuid, bool success, bool uncertain, QString message);
    void onAdapterBasicConfigFinished(qulonglong requestId, bool success, bool uncertain, QString message);
    void onResetButtonClicked();
    void onWriteConfigClicked();
    void onUpdateDataItem();
    void updateOItem();
    void onAODataEdit(int num, QString text);
    void onDODataEdit(int num, int value);
    void onWriteOutputsClicked();
    void on_SlaveInfoView_currentChanged(int index);

private:
    // --- CONFIG-DATA tab (SlaveInfoConfig.cpp) ------------------------------------------------
    struct ConfigRow
    {
        enum Kind { Address, Station, Value, Choice, ReadOnly };
        Kind kind = ReadOnly;
        ItemSnapshot item;
        QPointer<QLineEdit> edit;
        QPointer<QComboBox> choice;
        QPointer<QComboBox> channelBox;
    };
    QTableWidget *buildConfigPage(const GroupSnapshot &group);
    void addConfigRow(const ItemSnapshot &item);
    QComboBox *buildChannelBox(int row, const ItemSnapshot &item);
    void onAddressEdited(int row, const QString &text);
    void onChannelChosen(int row, const QString &text);
    void onChoiceChosen(int row, int index);
    void refreshControlMode(int inputs, int outputs);
    int addressPreviewLength(const ItemSnapshot &item) const;
    static int enumKey(const ItemSnapshot &item, const QString &text);

    // --- input and output tables (SlaveInfoIo.cpp) --------------------------------------------
    struct OutputEditor
    {
        int position = 0;
        QPointer<QLineEdit> edit;
        QPointer<QCheckBoxRefresh> toggle;
        QString shownText;
    };
    QTableWidget *newIoTable() const;
    int ioRowCount(const GroupSnapshot &group, bool inputs) const;
    void fillIoRows(QTableWidget *table, const GroupSnapshot &group, bool inputs);
    void addOutputEditor(QTableWidget *table, int row, const ItemSnapshot &item, bool inRange, const QColor &back);
    void onOutputTextEdited(int editor, const QString &text);
    void onOutputEnter(int editor);
    void onOutputSwitched(int editor, bool state);
    bool moduleOnline() const;
    bool moduleForced() const;
    const GroupSnapshot *group(int groupClass) const;

    // --- writes and reset (SlaveInfoWrites.cpp) -----------------------------------------------
    void setModuleWriteBusy(bool busy);
    void setBasicInfoBusy(bool busy);
    void issueModuleWrite(const ParameterImage &image);
    void onBasicInfoSetClicked();
    void onModuleGone();
    void showOutcome(QPushButton *button, bool success, bool uncertain, const QString &message,
                     const QString &successText, const QString &uncertainText, const QString &failureText);
    void warn(const QString &text) const;
    void addRawTable();
    void relayRawWrite(qulonglong requestId, const QByteArray &data);

    // --- adapter BASIC INFO tab (SlaveInfoView.cpp) -------------------------------------------
    void onSetAdapterParame(int bit, int index);
    void onEditThreshold(const QString &text);

    bool current(int generation) const { return generation == m_generation; }

    Ui::SlaveInfoView *ui;
    QPointer<Slave> m_module;
    int m_staticAdapter = 0;
    QPointer<QPushButton> m_resetButton;
    QPointer<QPushButton> m_writeButton;
    QPointer<QTableWidget> m_configTable;
    QPointer<QTableWidget> m_inputTable;
    QPointer<QTableWidget> m_outputTable;
    QPointer<Slave> m_pendingModule;
    QPointer<QPushButton> m_basicButton;
    QPointer<QTableWidget> m_basicTable;
    QPointer<QComboBox> m_guardBox;
    QPointer<Adapter> m_adapter;
    QPointer<SlaveAllInfo> m_rawTable;
    bool m_resetting = false;
    bool m_moduleWriteBusy = false;
    bool m_basicInfoBusy = false;
    quint64 m_pendingModuleId = 0;
    quint64 m_pendingBasicId = 0;
    QByteArray m_pendingUuid;
    int m_rememberedTab = 0;
    bool m_remembering = false;
    QTimer *m_refreshTimer = nullptr;
    QList<QMetaObject::Connection> m_moduleConnections;
    QMetaObject::Connection m_adapterConnection;
    // Bumped by every clear: handlers of pages that are being deleted find themselves stale.
    int m_generation = 0;

    // What was read of the shown module when its tabs were built.
    QList<GroupSnapshot> m_groups;
    struct Facts
    {
        int alignment = 1;
        int bitSize = 1;
        int channelCount = 0;
        int inputOffset = 0;
        int outputOffset = 0;
        bool changeable = false;
        bool controlMode = false;
        int deviceType = 0;
        QString channelList;
    } m_facts;
    // The channel counts as edited here (the module keeps its own until a write).
    int m_inputCount = 0;
    int m_outputCount = 0;
    QList<ConfigRow> m_configRows;
    QList<ItemSnapshot> m_inputRows;
    QList<OutputEditor> m_outputEditors;

    // The adapter tab's pending values, reloaded from the values last read whenever it is built.
    quint8 m_basicFlags = 0;
    quint16 m_basicThreshold = 0;
};
