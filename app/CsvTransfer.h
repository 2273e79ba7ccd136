#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class Adapter;
class AdapterManage;

// The module configuration file of one adapter tab: export and import. Each runs as one request to
// the adapter's thread (the import reads the file and goes through every row there, reporting its
// progress), so the window keeps working while the adapter is busy; the tab shows the wait, and a
// second export or import of the tab while one waits is refused.
class CsvTransfer : public QObject
{
    Q_OBJECT
public:
    explicit CsvTransfer(AdapterManage *controller);

    void exportCsv(bool withUid);
    void importCsv();
    // A 12-byte UUID for a hand-made module, unique on the adapter, never all 00 or all FF.
    static QByteArray handMadeUuid(Adapter *adapter);

    // Rows an import goes through between two progress reports at most.
    static constexpr int ProgressRows = 500;

signals:
    // Rows of the file the import has gone through so far.
    void importProgress(int done, int total);

private:
    struct Outcome;
    void importFile(const QString &path);
    void finishManualImport(const Outcome &outcome);
    void finishPlanImport(const Outcome &outcome);
    void confirmPlan(const QList<QByteArray> &planUuids);
    void cancelPlan();
    void endImport();

    AdapterManage *m_controller;
};
