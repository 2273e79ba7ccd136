#pragma once
#include "model/ModuleRecords.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVector>

class QTableWidgetItem;
class Slave;

namespace Ui {
class BatchConfigDialog;
}

// A CONFIG-DATA item as the dialog needs it, copied under the module's lock: the items live in
// the adapter's thread.
struct BatchConfigItem
{
    QString name;        // as written
    QString trimmedName;
    int writableFlag = 0;
    int paramType = 0;
    int style = 0;
    int bitLength = 0;
    int bitAddress = 0;
    int value = 0;
    QMap<int, QString> enumMap;

    // rw, not station or area, not a label, 1..32 bits.
    bool isWritable() const;
};

struct BatchParameterState
{
    bool ticked = true;
    QVariant value;
};

struct BatchPlanEntry
{
    QPointer<Slave> target;
    QByteArray uuid;
    RIDURURA image;
    int row = -1;
    QString label;
    int writeCount = 0;
    int skipCount = 0;
};

// Copies chosen CONFIG-DATA values of a reference module to modules of the same model on the
// same adapter page, one module at a time by UUID.
class BatchConfigDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int defaultRequestTimeoutMs = 30000;

    BatchConfigDialog(Slave *reference, const QList<Slave *> &modules, QWidget *parent = nullptr);
    ~BatchConfigDialog() override;

    // Tests shorten the wait for a module's report.
    void setRequestTimeout(int ms) { m_requestTimer.setInterval(ms); }
    bool isRunning() const { return m_running; }

    // The module's CONFIG-DATA items (empty without a module, a model or that group).
    static QList<BatchConfigItem> configItems(Slave *module);
    static QList<BatchConfigItem> writableConfigItems(const QList<BatchConfigItem> &items);
    static QList<BatchConfigItem> sameNameConfigItems(const QList<BatchConfigItem> &items, const QString &name);
    // The module's only item of the template's name when it is writable; -1 otherwise.
    static int matchTargetItem(const QList<BatchConfigItem> &items, const BatchConfigItem &templateItem);
    static int countSameNameParameters(const QList<BatchConfigItem> &reference, const QList<BatchConfigItem> &module,
                                       bool requireWritable);
    static bool validateConfigValue(Slave *module, const BatchConfigItem &item, quint32 value, QString *error);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onTargetItemChanged(QTableWidgetItem *item);
    void onParameterItemChanged(QTableWidgetItem *item);
    void onSelectCompatibleClicked();
    void onClearSelectionClicked();
    void onStartClicked();
    void onCancelClicked();
    void onRequestTimeout();
    void onTargetFinished(qulonglong requestId, QByteArray uuid, bool success, bool uncertain, QString message);

private:
    enum Column { SelectColumn, StationColumn, ModelColumn, UuidColumn, StatusColumn, ResultColumn };
    static constexpr int UuidRole = Qt::UserRole;
    static constexpr int CompatibleRole = Qt::UserRole + 1;

    void populateTargets(const QList<Slave *> &modules);
    void refreshParameterTable();
    void updateSelectionSummary();
    void saveParameterState();
    QList<Slave *> checkedTargets() const;
    bool readTemplateValue(int row, quint32 *value, QString *error) const;
    void setResultCell(int row, const QString &text, const QString &colour = QString());
    QString stateProblem(Slave *module) const;

    bool buildPlan(QString *error);
    void startNextTarget();
    void postNextTarget();
    void finishBatch(bool stopped);
    void setRunning(bool running);
    void showProgress(int done);
    qulonglong nextRequestId();

    Ui::BatchConfigDialog *ui;
    QPointer<Slave> m_referenceModule;
    QHash<QByteArray, QPointer<Slave>> m_targetsByUuid;
    QMap<QString, BatchConfigItem> m_templateItems;
    QMap<QString, BatchParameterState> m_parameterStates;
    QVector<BatchPlanEntry> m_plan;
    QList<int> m_skippedRows;
    QTimer m_requestTimer;
    bool m_populating = false;
    bool m_running = false;
    bool m_stopRequested = false;
    int m_currentIndex = 0;
    int m_successCount = 0;
    int m_failedCount = 0;
    int m_uncertainCount = 0;
    quint64 m_requestCounter = 0;
    quint64 m_pendingRequestId = 0;
    QByteArray m_pendingUuid;
};
