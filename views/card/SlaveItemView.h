#pragma once
#include "adapter/AdapterSession.h"
#include "model/Slave.h"

#include <QByteArray>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

class QMovie;
class QTimer;

namespace Ui {
class SlaveItemView;
}

// The card of one module in an adapter page's list: state icon and text, locate lamp, station,
// model, UUID and the communication, parameter and fault rows. A press selects the module, a
// double-click opens its IO test window, the context menu offers reset, the fault view and the
// batch download.
class SlaveItemView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBlinkMs = 500;

    explicit SlaveItemView(QWidget *parent = nullptr);
    ~SlaveItemView() override;

    // The adapter the module belongs to: names the IO test window and tells a manual adapter.
    void setAdapter(AdapterSession *adapter);
    void setManualAdapter(int manual) { m_manualAdapter = manual; }
    bool isManualAdapter() const { return m_manualAdapter != 0; }

    void setSlave(int tabIndex, int sid, const QString &name, Slave *slave);
    Slave *slave() const { return m_slave.data(); }
    // Paints the card from the module's twelve status words; `configured` shows the configured
    // state for this painting only.
    void setSlaveStatus(const SlaveStatusWords &words, int configured);
    bool matchesSlave(Slave *slave) const;
    bool matchesUuid(const QByteArray &uuid) const;
    void setConfiguring(bool on);
    void restoreState();
    void showResetting();
    void stopLoadingMovie();
    // Detaches a card whose row went from its module and adapter and returns it to the state of a
    // new card, so the page can give it to the same module again on its next rebuild.
    void releaseForReuse();

    // True while a painting is held back because the card is out of sight; it is shown as soon
    // as the card scrolls into view or its page is shown.
    bool isPaintPending() const { return m_lookStale; }

    // A card far outside its list's viewport stays hidden even when the list shows it: the list
    // shows every cell widget on each layout pass, and a page switch would then show and hide
    // all the labels of every card on the bus. Called whenever the card is placed or moved; it
    // is shown again as it comes near the viewport.
    void reviewSight();
    bool isParked() const { return m_parked; }
    void setVisible(bool visible) override;

    bool isLampLit() const { return m_lampLit != 0; }
    bool isResetting() const { return m_resetting; }
    // The context menu while it is open.
    QMenu *contextMenu() const { return m_contextMenu.data(); }

signals:
    void sigSlaveClick(int tabIndex, int sid, QByteArray mac);
    void sigBatchConfigRequested(Slave *source);

public slots:
    void onLighting(bool on);
    void onUpLamp();
    void onOFFLamp(QString uuidText);
    void onShowFaultCode();
    void onUpdateFault();
    void onResetStateChanged(int state);

private slots:
    void on_SlaveItemView_customContextMenuRequested(const QPoint &pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What the card's labels show. A status refresh writes it always, in the order of the calls
    // that change it, and pushes it into the widgets only while the card can be seen: restyling a
    // label re-polishes it and decodes its picture again, which on a full bus of cards out of view
    // was nearly all of a refresh.
    struct Row
    {
        bool bold = false;
        QString text;
        QString sheet;
    };
    struct Look
    {
        QString action;
        QString iconSheet;
        bool movie = false;
        Row sid;
        Row sn;
        Row argument;
        Row comm;
        Row fault;
        QString faultImageSheet;
    };
    bool inSight() const;
    void showLook();
    void applyLook();
    static void applyRow(class QLabel *label, const Row &row);
    void setLampPicture(bool lit);
    // Stops the blink and darkens the lamp, leaving lampLit as it is.
    void darkenLamp();
    void refuseForced();
    // The module a lamp slot acts on: nullptr without one, or while force mode owns the bus, which
    // darkens the lamp (with the refusal when the user pressed it).
    Slave *lampModule(bool pressed);
    bool resetEnabled(const Slave *s) const;
    bool batchEnabled(const Slave *s) const;
    void startReset();
    static void paintRow(Row &row, bool abnormal, const QString &bad, const QString &good);
    const QObject *adapterKey() const;

    int m_tabIndex = -1;
    int m_lampLit = 0;
    SlaveStatusWords m_statusWords;
    QTimer *m_blinkTimer;
    int m_manualAdapter = 0;
    Ui::SlaveItemView *ui;
    QPointer<Slave> m_slave;
    QPointer<QMenu> m_contextMenu;
    QMovie *m_loadingMovie;
    bool m_resetting = false;
    bool m_configuring = false;
    QString m_savedStateText;
    QString m_savedStateStyle;
    SessionRef m_adapter;
    // The session's lamp-off answer, made once per session.
    QMetaObject::Connection m_lampOff;
    QString m_adapterName;
    QFont m_sidFont;
    QFont m_snFont;
    Look m_look;
    bool m_lookStale = false;
    // What the list asked for, and whether the card is held hidden out of sight.
    bool m_shown = false;
    bool m_parked = false;
};
