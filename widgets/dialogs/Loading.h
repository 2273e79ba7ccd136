#pragma once
#include <QDialog>
#include <QString>

class QTimer;

namespace Ui {
class Loading;
}

// The application's one progress overlay. A watchdog turns a stalled operation into a time-out
// text; only then can the user close the overlay.
class Loading : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxStations = 128;
    static constexpr int kStepWatchdogMs = 10000;
    static constexpr int kPreparingWatchdogMs = 30000;

    explicit Loading(QWidget *parent = nullptr);
    ~Loading() override;

    bool isTimedOut() const { return m_timedOut; }

public slots:
    void showLading();
    void startSlaveScan(int total);
    void startConfigProgress(int total);
    void startDownloadConfig();
    void setLoadNumber();
    void setLoadNumber(int n);
    // Several scan steps reported in one burst, drawn once.
    void setLoadSteps(int count);
    void setDiscoveredSlaveCount(int n);
    void setLoadConfigNumber();
    void hideLading();
    void onProcess();
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setStatus(const QString &text, bool repaintNow = false);
    void setBusy();
    void startRange(int maximum);
    // Counted steps with the given status format (%1 value, %2 maximum, %3 percent).
    void step(const QString &format, int count = 1);
    // While shown: a preparation without steps, with its longer watchdog.
    void preparing(const QString &text, bool repaintNow = false);
    void showModal();

    Ui::Loading *ui;
    QTimer *m_watchdog;
    bool m_timedOut = false;
};
