/*
 * Shows one module of an adapter as a card and turns clicks, the locate lamp and the context menu
 * into signals and requests. State changes are first written to m_look; showLook() then applies
 * them to the labels, or marks the look stale while the card is out of sight. Move, show and paint
 * events catch up on a stale look. Separately, reviewSight() parks cards far outside the list by
 * really hiding them, while m_shown remembers what the page asked for. A card is recycled:
 * releaseForReuse() detaches it from its module before setAdapter() and setSlave() bind it to
 * another.
 */
#include "views/card/SlaveItemView.h"

#include "ui_SlaveItemView.h"
#include "views/fault/FaultView.h"
#include "views/iotest/IoTestWindows.h"
#include "widgets/UiNotify.h"

#include <QDebug>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QMovie>
#include <QPaintEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

const QString kRed = QStringLiteral("color: rgb(221, 34, 34);");
const QString kBlack = QStringLiteral("color: rgb(0, 0, 0);");
const QString kOrange = QStringLiteral("color: rgb(255, 128, 0);");
const QString kAbnormal = QStringLiteral("color: rgb(213, 145, 43);");
const QString kNormal = QStringLiteral("color: rgb(0, 120, 88);");
const QString kLampOn = QStringLiteral("image: url(:/image/LON.png);");
const QString kLampOff = QStringLiteral("image: url(:/image/LOFF.png);");
const QString kConfigIcon = QStringLiteral("image: url(:/image/csvSet.png);");
const QString kFaultIcon = QStringLiteral("image: url(:/image/abnormal.png);");

// A refresh repaints every card of the page from the same words most of the time; setting an
// unchanged style sheet or font still re-polishes the widget, which is what made a refresh of a full
// page cost a third of its period.
void setBold(QLabel *label, bool bold)
{
    QFont f = label->font();
    if (f.bold() == bold)
        return;
    f.setBold(bold);
    label->setFont(f);
}

void setSheet(QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

} // namespace

SlaveItemView::SlaveItemView(QWidget *parent)
    : QWidget(parent), m_blinkTimer(new QTimer(this)), ui(new Ui::SlaveItemView),
      m_loadingMovie(new QMovie(QStringLiteral(":/image/loading.gif"), QByteArray(), this))
{
    ui->setupUi(this);
    // The card's gradient comes from its style sheet, which a plain widget subclass ignores
    // unless asked to paint it.
    setAttribute(Qt::WA_StyledBackground, true);
    // Model texts and UUIDs come from the device: never markup.
    ui->sn->setTextFormat(Qt::PlainText);
    ui->MAC->setTextFormat(Qt::PlainText);
    // The fixed captions and the longest state text never lose a character to a narrow row.
    ui->action->setMinimumWidth(std::max(40, ui->action->fontMetrics().horizontalAdvance(tr("复位中")) + 4));
    // The status values are bold while abnormal.
    for (QLabel *value : {ui->commValue, ui->argumentValue, ui->errCodeValue}) {
        QFont bold = value->font();
        // Measured in bold, because the abnormal text is the widest the label shows; with the
        // normal font the row would clip once a fault appears.
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        const int needed = std::max(metrics.horizontalAdvance(tr("异常")), metrics.horizontalAdvance(tr("存在")))
                           + 2 * value->margin() + 2;
        value->setMinimumWidth(std::max(value->minimumWidth(), needed));
        value->setMaximumWidth(std::max(value->maximumWidth(), needed));
    }
    ui->label_4->setMinimumWidth(std::max(30, ui->label_4->fontMetrics().horizontalAdvance(ui->label_4->text()) + 2));
    // Kept so that releaseForReuse() can put back the designed weight after a status has made
    // these labels bold.
    m_sidFont = ui->sid->font();
    m_snFont = ui->sn->font();
    // The look starts as a copy of what the form set up. applyLook() writes all rows at once, so a
    // row nobody has set yet would otherwise be blanked by the first call.
    m_look.action = ui->action->text();
    m_look.iconSheet = ui->icon->styleSheet();
    for (auto [row, label] : {std::pair<Row *, QLabel *>{&m_look.sid, ui->sid}, {&m_look.sn, ui->sn},
                              {&m_look.argument, ui->argumentValue}, {&m_look.comm, ui->commValue},
                              {&m_look.fault, ui->errCodeValue}}) {
        row->bold = label->font().bold();
        row->text = label->text();
        row->sheet = label->styleSheet();
    }
    m_look.faultImageSheet = ui->errCodeImage->styleSheet();
    m_loadingMovie->setCacheMode(QMovie::CacheAll);
    m_loadingMovie->setScaledSize(QSize(24, 24));
    m_blinkTimer->setObjectName(QStringLiteral("blinkTimer"));
    m_blinkTimer->setInterval(kBlinkMs);
    connect(ui->lamp, &MyLabel::sigClick, this, &SlaveItemView::onLighting, Qt::QueuedConnection);
    connect(m_blinkTimer, &QTimer::timeout, this, &SlaveItemView::onUpLamp, Qt::QueuedConnection);
    connect(ui->errCodeImage, &MyLabel::sigDoubleClick, this, &SlaveItemView::onShowFaultCode,
            Qt::QueuedConnection);
}

SlaveItemView::~SlaveItemView()
{
    m_loadingMovie->stop();
    // The menu has no parent and would outlive the card. Closing it hides it, and hiding schedules
    // its deletion.
    if (m_contextMenu)
        m_contextMenu->close();
    delete ui;
}

void SlaveItemView::setAdapter(AdapterSession *adapter)
{
    const SessionRef session(adapter);
    // Binding the same adapter again keeps the live connection, so a repeated call does not make
    // onOFFLamp() run twice per signal. A connection that is gone is made anew.
    if (session != m_adapter || !m_lampOff) {
        disconnect(m_lampOff);
        m_lampOff = session ? session->watchLampOff(
                                  this, [this](const QString &uuid) { onOFFLamp(uuid); }, Qt::AutoConnection)
                            : QMetaObject::Connection();
    }
    m_adapter = session;
    m_adapterName = adapter ? adapter->displayName() : QString();
    // setSlaveStatus() and the menu read this flag: a manual adapter's offline module keeps its
    // menu and test window, but reset and batch download stay disabled.
    m_manualAdapter = adapter && adapter->isManualAdapter() ? 1 : 0;
}

const QObject *SlaveItemView::adapterKey() const { return m_adapter.object(); }

void SlaveItemView::setSlave(int tabIndex, int sid, const QString &name, Slave *slave)
{
    // Without this, a reset of the previous module would still repaint the card that now shows
    // another one.
    if (m_slave && m_slave.data() != slave)
        disconnect(m_slave.data(), nullptr, this, nullptr);
    m_slave = slave;
    if (!slave)
        return;
    // UniqueConnection lets a refresh pass the same module again without stacking connections;
    // queued, the repaint runs from the event loop and not inside the module's own code.
    connect(slave, &Slave::sigResetStateChanged, this, &SlaveItemView::onResetStateChanged,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    if (sid == 0) {
        m_look.sid.text = tr("未设定");
        m_look.sid.sheet = kRed;
    } else {
        m_look.sid.text = QString::number(sid);
    }
    if (slave->deviceType() == DEVICE_UNDEFINED) {
        m_look.sn.bold = true;
        m_look.sn.sheet = kRed;
    }
    m_look.sn.text = name;
    m_tabIndex = tabIndex;
    // Two upper-case hex digits per byte, so a 12-byte UUID reads as 24 characters. onOFFLamp()
    // compares against this very text, so its format must match what the lamp signal carries.
    const QString uuidText = QString::fromLatin1(slave->uuid().toHex().toUpper());
    if (ui->MAC->text() != uuidText) {
        ui->MAC->setText(uuidText);
        // The whole UUID stays readable when the row is narrow.
        ui->MAC->setMinimumWidth(std::max(100, ui->MAC->fontMetrics().horizontalAdvance(uuidText) + 4));
    }
    // A card can be bound to a module in the middle of a reset; taking over its state keeps the
    // animation going on the new card.
    m_resetting = slave->resetState() == 1;
    if (m_resetting)
        showResetting();
    else
        showLook();
}

void SlaveItemView::paintRow(Row &row, bool abnormal, const QString &bad, const QString &good)
{
    // Changes the stored look only; the label follows when applyRow() runs.
    row.bold = abnormal;
    row.text = abnormal ? bad : good;
    row.sheet = abnormal ? kAbnormal : kNormal;
}

void SlaveItemView::applyRow(QLabel *label, const Row &row)
{
    setBold(label, row.bold);
    label->setText(row.text);
    setSheet(label, row.sheet);
}

bool SlaveItemView::inSight() const
{
    if (!isVisible())
        return false;
    QRect r = rect();
    // Climbs to the window, moving the rectangle into each parent's coordinates and clipping it
    // there. A card 60 high at y = 500 in a viewport 480 high is clipped to nothing and is out of
    // sight; one at y = 450 keeps 30 rows and counts as seen.
    for (const QWidget *w = this; !w->isWindow(); w = w->parentWidget()) {
        r.translate(w->pos());
        r &= w->parentWidget()->rect();
        if (r.isEmpty())
            return false;
    }
    return true;
}

void SlaveItemView::showLook()
{
    // A card that is not placed yet, or whose window is not shown, takes its look at once: the
    // page measures new cards, and nothing tells a card outside a shown window that it is seen.
    // A placed card of a shown window waits until it is in sight (scrolled into the list's
    // viewport, or its page shown).
    if ((m_parked || !isHidden()) && window()->isVisible() && !inSight()) {
        m_lookStale = true;
        return;
    }
    applyLook();
}

void SlaveItemView::applyLook()
{
    m_lookStale = false;
    if (!m_look.movie) {
        m_loadingMovie->stop();
        // Stopping the movie leaves its last frame in the label, so the movie is detached and the
        // label cleared before the still icon is set.
        if (ui->icon->movie()) {
            ui->icon->setMovie(nullptr);
            ui->icon->clear();
        }
    }
    ui->action->setText(m_look.action);
    setSheet(ui->icon, m_look.iconSheet);
    // Derived from the icon sheet, so the tip appears and goes together with the fault icon,
    // whichever method changed it.
    const QString tip = m_look.iconSheet == kFaultIcon ? tr("故障：存在") : QString();
    if (ui->icon->toolTip() != tip)
        ui->icon->setToolTip(tip);
    if (m_look.movie) {
        if (ui->icon->movie() != m_loadingMovie)
            ui->icon->setMovie(m_loadingMovie);
        // A repainting during a reset does not restart the animation.
        if (m_loadingMovie->state() != QMovie::Running)
            m_loadingMovie->start();
    }
    applyRow(ui->sid, m_look.sid);
    applyRow(ui->sn, m_look.sn);
    applyRow(ui->argumentValue, m_look.argument);
    applyRow(ui->commValue, m_look.comm);
    applyRow(ui->errCodeValue, m_look.fault);
    setSheet(ui->errCodeImage, m_look.faultImageSheet);
}

void SlaveItemView::setVisible(bool visible)
{
    // The wish is recorded even when it cannot be met: a parked card stays hidden until
    // reviewSight() brings it back and shows it then.
    m_shown = visible;
    if (visible && m_parked)
        return;
    QWidget::setVisible(visible);
}

void SlaveItemView::reviewSight()
{
    const QWidget *list = parentWidget();
    // Only a shown window's list has a viewport worth measuring; elsewhere the card is as asked.
    bool far = false;
    // The margin is one list height, but at least 200. With a list 600 high, a card at y = 1100
    // stays ready and one at y = 1300 is parked.
    if (list && !isWindow() && window()->isVisible()) {
        // A screen of cards either side stays ready, so scrolling shows cards that are there.
        const int margin = qMax(list->height(), 200);
        far = !geometry().intersects(list->rect().adjusted(-margin, -margin, margin, margin));
    }
    // Runs on each move while scrolling; the costly switch of updates and visibility happens only
    // when the card crosses the margin.
    if (far == m_parked)
        return;
    m_parked = far;
    // A tab switch turns the updates of every widget of the tab widget off and on again, one by
    // one: a parked card is left out of those walks as it is left out of the page's showing.
    setUpdatesEnabled(!far);
    // Calls the base class directly, so m_shown keeps the page's wish. A card the page has hidden
    // stays hidden when it is unparked.
    if (m_shown)
        QWidget::setVisible(!far);
}

void SlaveItemView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Goes before the sight test: a parked card is not visible, and inSight() would refuse it
    // until it has been shown again.
    reviewSight();
    // The list scrolls its cards by moving them.
    if (m_lookStale && inSight())
        applyLook();
}

void SlaveItemView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_lookStale && inSight())
        applyLook();
}

void SlaveItemView::paintEvent(QPaintEvent *event)
{
    // Any container that brings the card into view paints it; its labels are painted after it,
    // so they show the new look in this same pass.
    if (m_lookStale)
        applyLook();
    QWidget::paintEvent(event);
}

// Turns status words into the whole look. The state icon shows one condition, the first that
// holds: configuring, resetting, configured, offline, fault, duplicate station, station 0, normal.
// An online module with both a fault and station 0 thus reads as online with the fault icon, while
// its station row still tells of the missing number.
void SlaveItemView::setSlaveStatus(const SlaveStatusWords &words, int configured)
{
    m_statusWords = words;
    const bool online = words.online();
    // A manual adapter's modules are exempt, as their menu is also offered while they are offline.
    if (!online && !m_manualAdapter) {
        if (m_contextMenu)
            m_contextMenu->close();
        // Outputs of a module that left the bus cannot be tested.
        if (m_slave)
            IoTestWindows::close(adapterKey(), m_slave->uuid());
    }
    // The module can be gone while words still arrive; the status rows are then painted from the
    // words alone and the station row keeps its text.
    Slave *s = m_slave.data();
    const int station = s ? s->stationNumber() : 0;

    if (m_configuring) {
        // Configuring wins over a running reset, and a status arriving meanwhile repaints the same
        // caption instead of ending it.
        m_look.movie = false;
        m_look.action = tr("配置");
        m_look.iconSheet = kConfigIcon;
    } else if (m_resetting || (s && s->resetState() == 1)) {
        m_look.action = tr("复位中");
        m_look.iconSheet.clear();
        m_look.movie = true;
    } else {
        m_look.movie = false;
        QString text = online ? tr("在线") : tr("离线");
        QString icon;
        // configured is tested before the online state, so an offline module is also shown as
        // configured when the caller says so.
        if (configured) {
            text = tr("配置");
            icon = kConfigIcon;
        } else if (!online) {
            icon = QStringLiteral("image: url(:/image/slave_off.png);");
        } else if (words.faultPresent()) {
            // The fault row sits at the card's far end, which a narrow list shows only after
            // scrolling; the state icon at its start tells of the fault at once.
            icon = kFaultIcon;
        } else if (s && s->duplicateStation()) {
            icon = QStringLiteral("image: url(:/image/slave_un.png);");
        } else if (s && station == 0) {
            icon = QStringLiteral("image: url(:/image/slave_undef.png);");
        } else {
            icon = QStringLiteral("image: url(:/image/slave.png);");
        }
        m_look.action = text;
        m_look.iconSheet = icon;
    }

    // Station 5 not configured shows a bold orange 5; station 0 shows the bold red "not set" text.
    // A configured module with a station gets its number in black.
    if (words.notConfigured()) {
        m_look.sid.bold = true;
        if (s && station != 0) {
            m_look.sid.text = QString::number(station);
            m_look.sid.sheet = kOrange;
        } else if (s) {
            m_look.sid.text = tr("未设定");
            m_look.sid.sheet = kRed;
        }
    } else if (s && station != 0) {
        m_look.sid.text = QString::number(station);
        m_look.sid.sheet = kBlack;
    }
    paintRow(m_look.argument, words.parameterAbnormal(), tr("异常"), tr("正常"));
    paintRow(m_look.comm, words.communicationAbnormal(), tr("异常"), tr("正常"));
    const bool fault = words.faultPresent();
    paintRow(m_look.fault, fault, tr("存在"), tr("无"));
    // An empty sheet takes the picture away again once the fault has cleared.
    m_look.faultImageSheet = fault ? kFaultIcon : QString();
    showLook();
}

// Detaches the card from its module and adapter and clears what belongs to the old module: menu,
// lamp, reset and configuring flags, saved state, weights and colours. The texts stay until the
// next setSlave() and setSlaveStatus().
void SlaveItemView::releaseForReuse()
{
    if (m_slave)
        disconnect(m_slave.data(), nullptr, this, nullptr);
    disconnect(m_lampOff);
    m_lampOff = QMetaObject::Connection();
    if (m_contextMenu)
        m_contextMenu->close();
    darkenLamp();
    m_lampLit = 0;
    m_resetting = false;
    m_configuring = false;
    m_savedStateText.clear();
    m_savedStateStyle.clear();
    m_look.movie = false;
    m_look.sid.bold = m_sidFont.bold();
    m_look.sn.bold = m_snFont.bold();
    m_look.sid.sheet = kRed;
    m_look.sn.sheet.clear();
    // Applied directly and not through showLook(), since a recycled card is often out of sight:
    // this stops a running movie and clears the stale mark now.
    applyLook();
}

bool SlaveItemView::matchesSlave(Slave *slave) const
{
    if (!slave || !m_slave)
        return false;
    if (slave == m_slave.data())
        return true;
    const QByteArray uuid = slave->uuid();
    // Another Slave object with the same UUID counts as the same module. Empty UUIDs match
    // nothing, or two modules without one would be taken for each other.
    return !uuid.isEmpty() && uuid == m_slave->uuid();
}

bool SlaveItemView::matchesUuid(const QByteArray &uuid) const
{
    return !uuid.isEmpty() && m_slave && uuid == m_slave->uuid();
}

void SlaveItemView::setConfiguring(bool on)
{
    // A second call with on set would save the configuring caption itself as the state to return
    // to.
    if (on == m_configuring)
        return;
    m_look.movie = false;
    if (on) {
        m_savedStateText = m_look.action;
        m_savedStateStyle = m_look.iconSheet;
        m_configuring = true;
        m_look.action = tr("配置");
        m_look.iconSheet = kConfigIcon;
    } else {
        m_configuring = false;
        // Puts back what was shown before configuring began; status received in between went to
        // the other rows only. restoreState() works the state out afresh instead.
        m_look.action = m_savedStateText;
        m_look.iconSheet = m_savedStateStyle;
        m_savedStateText.clear();
        m_savedStateStyle.clear();
    }
    showLook();
}

void SlaveItemView::restoreState()
{
    // Must be cleared before setSlaveStatus(), which would otherwise paint the configuring caption
    // again. The saved pair is dropped because the state is worked out from the status words, the
    // module's own if there is one.
    m_configuring = false;
    m_savedStateText.clear();
    m_savedStateStyle.clear();
    m_look.movie = false;
    setSlaveStatus(m_slave ? m_slave->statusWords() : m_statusWords, 0);
}

void SlaveItemView::showResetting()
{
    m_look.action = tr("复位中");
    // The still icon is removed so that it does not show behind the animation.
    m_look.iconSheet.clear();
    m_look.movie = true;
    showLook();
}

void SlaveItemView::stopLoadingMovie()
{
    // Ends the animation only; the caption stays until the next status or state change.
    m_look.movie = false;
    showLook();
}

// --- locate lamp -------------------------------------------------------------------------------

void SlaveItemView::setLampPicture(bool lit) { setSheet(ui->lamp, lit ? kLampOn : kLampOff); }

void SlaveItemView::darkenLamp()
{
    // Local to the card: no signal goes to the module, and m_lampLit is left to the caller.
    m_blinkTimer->stop();
    ui->lamp->setClickState(false);
    setLampPicture(false);
}

void SlaveItemView::refuseForced()
{
    darkenLamp();
    UiNotify::about(nullptr, tr("提示"), tr("      强制状态不可操作！    "));
}

// Gate for both lamp slots: returns the module, or null when there is none or it is forced. A
// forced module's lamp goes dark in either case, but only a press brings up the notice; from the
// blink timer it would come back with the ticks.
Slave *SlaveItemView::lampModule(bool pressed)
{
    Slave *s = m_slave.data();
    if (s && s->isForced()) {
        if (pressed)
            refuseForced();
        else
            darkenLamp();
        return nullptr;
    }
    return s;
}

void SlaveItemView::onLighting(bool on)
{
    Slave *s = lampModule(true);
    if (!s)
        return;
    setLampPicture(on);
    if (on)
        m_blinkTimer->start(kBlinkMs);
    else
        m_blinkTimer->stop();
    // Kept in step with the picture, so the first tick after switching on turns the lamp dark and
    // the next one lights it.
    m_lampLit = on ? 1 : 0;
    // The signal carries the UUID to light, or an empty one to switch off. A module off the bus
    // gets no signal.
    if (s->onBus())
        emit s->sigLigthing(on ? s->uuid() : QByteArray());
}

void SlaveItemView::onUpLamp()
{
    Slave *s = lampModule(false);
    if (!s)
        return;
    // Ticks alternate between dark and lit, and the UUID is sent on lit ticks only, so the request
    // repeats once every two blink intervals.
    if (m_lampLit) {
        setLampPicture(false);
        m_lampLit = 0;
        return;
    }
    setLampPicture(true);
    m_lampLit = 1;
    // A module that has left the bus ends the blinking here, with the lamp dark.
    if (!s->onBus()) {
        setLampPicture(false);
        m_blinkTimer->stop();
        return;
    }
    emit s->sigLigthing(s->uuid());
}

void SlaveItemView::onOFFLamp(QString uuidText)
{
    // The signal names the module whose lamp may stay on; cards with another UUID go dark, which
    // leaves one lamp lit per adapter.
    if (ui->MAC->text() == uuidText)
        return;
    darkenLamp();
}

// --- fault view and repaint --------------------------------------------------------------------

void SlaveItemView::onShowFaultCode()
{
    // Tested here as well as in the menu, because a double click on the fault picture comes
    // straight to this slot and the module may have gone offline while the menu stood open.
    Slave *s = m_slave.data();
    if (!s || s->isResetBusy() || !s->isStatusOnline())
        return;
    auto *view = new FaultView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    // Tool tips render text that looks like markup, so the model name from the device is escaped.
    view->setToolTip(tr("从站故障：%1").arg(s->modelName().toHtmlEscaped()));
    view->setFaults(s->statusWords());
    view->show();
}

void SlaveItemView::onUpdateFault()
{
    if (!m_slave)
        return;
    // Takes the module's current words, where onResetStateChanged() repaints from the last ones
    // given to the card.
    setSlaveStatus(m_slave->statusWords(), 0);
    update();
}

void SlaveItemView::onResetStateChanged(int state)
{
    // State 1 means a reset is running; any other value ends it, and the last known status
    // replaces the animation.
    m_resetting = state == 1;
    setSlaveStatus(m_statusWords, 0);
}

// --- mouse -------------------------------------------------------------------------------------

void SlaveItemView::mousePressEvent(QMouseEvent *event)
{
    qDebug() << "mousePressEvent";
    event->accept();
    if (event->button() == Qt::LeftButton && m_slave)
        emit sigSlaveClick(m_tabIndex, m_slave->stationNumber(), m_slave->uuid());
    QWidget::mousePressEvent(event);
}

void SlaveItemView::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }

void SlaveItemView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    qDebug() << this << "mouseMoveEvent";
}

void SlaveItemView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    IoTestWindows::open(adapterKey(), m_adapterName, m_slave.data());
}

// --- context menu ------------------------------------------------------------------------------

bool SlaveItemView::resetEnabled(const Slave *s) const
{
    // A manual adapter's module has no bus to take a reset; the engine refuses it.
    return s->stationNumber() != 0 && !m_resetting && s->resetState() != 1 && !s->isResetBusy()
           && !m_manualAdapter && s->isStatusOnline();
}

bool SlaveItemView::batchEnabled(const Slave *s) const
{
    // Needs a non-null module, as resetEnabled() does. Beyond an online module with a station
    // number, it asks for a full 12-byte UUID and for no forcing, reset or parameter change in
    // progress.
    return s->stationNumber() != 0 && !m_manualAdapter && s->onBus() && s->isStatusOnline()
           && !s->isForced() && s->uuid().size() == 12 && !s->isResetBusy()
           && !s->paramChangeActive() && !s->isParamChangeBusy();
}

void SlaveItemView::startReset()
{
    Slave *s = m_slave.data();
    // Checked again because the module may have changed since the menu entry was enabled.
    if (!s || !resetEnabled(s))
        return;
    if (s->isForced()) {
        refuseForced();
        return;
    }
    // The card shows the reset before it is requested. When cleanSlaveID() returns false the flag
    // is taken back, and the last status is painted over the animation.
    m_resetting = true;
    showResetting();
    if (!s->cleanSlaveID()) {
        m_resetting = false;
        setSlaveStatus(m_statusWords, 0);
    }
}

void SlaveItemView::on_SlaveItemView_customContextMenuRequested(const QPoint &)
{
    Slave *s = m_slave.data();
    if (!s || s->isResetBusy() || (!m_manualAdapter && !s->isStatusOnline()))
        return;
    if (m_contextMenu)
        m_contextMenu->close();
    auto *menu = new QMenu;
    menu->setStyleSheet(QString());
    m_contextMenu = menu;
    // popup() returns at once, so the menu lives on the heap without a parent. It closes with the
    // card, and hiding it for whatever reason deletes it.
    connect(this, &QObject::destroyed, menu, &QMenu::close);
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);

    QAction *reset = menu->addAction(QIcon(QStringLiteral(":/image/brush.svg")), tr("从站复位"));
    reset->setEnabled(resetEnabled(s));
    connect(reset, &QAction::triggered, this, &SlaveItemView::startReset);

    QAction *faults = menu->addAction(QIcon(QStringLiteral(":/image/abnormal.png")), tr("查看故障码"));
    connect(faults, &QAction::triggered, this, &SlaveItemView::onShowFaultCode);

    QAction *batch = menu->addAction(QIcon(QStringLiteral(":/image/dload1.svg")), tr("批量下发配置..."));
    batch->setEnabled(batchEnabled(s));
    connect(batch, &QAction::triggered, this, [this] {
        // The module is fetched anew at the click and not captured, since it may be gone or busy
        // by then.
        Slave *m = m_slave.data();
        if (m && batchEnabled(m))
            emit sigBatchConfigRequested(m);
    });
    menu->popup(QCursor::pos());
}
