// The frame of the detail view: the tab set of a module, the adapter's BASIC INFO tab, clearing,
// the remembered tab and the refresh timer.
#include "views/detail/SlaveInfoView.h"

#include "adapter/Adapter.h"
#include "ui_SlaveInfoView.h"
#include "views/paramlist/BasicView.h"
#include "views/rawtable/SlaveAllInfo.h"
#include "widgets/MyWidgets.h"
#include "widgets/ParameterEditors.h"

#include <QDebug>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The row of the adapter's BASIC INFO that chooses the guard value of the next write; it is not
// a bit of the flag byte.
const QString thresholdGuardRow = QStringLiteral("阈值修改");

// The position is the tab's place when all groups exist. If some are missing it is cut to the end:
// inputs ask for 2, but land at 1 when only one tab is there yet. The resulting order therefore
// also depends on the order of the groups.
void insertPage(QTabWidget *tabs, int position, QWidget *page, const QString &title)
{
    tabs->insertTab(qMin(position, tabs->count()), page, title);
}
} // namespace

SlaveInfoView::SlaveInfoView(QWidget *parent) : QTabWidget(parent), ui(new Ui::SlaveInfoView)
{
    // setupUi connects slots by object name, and on_SlaveInfoView_currentChanged is matched
    // through this one. The name must therefore be set before the call.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SlaveInfoView"));
    ui->setupUi(this);
}

SlaveInfoView::~SlaveInfoView()
{
    if (m_refreshTimer) {
        m_refreshTimer->stop();
        m_refreshTimer->deleteLater();
    }
    qDebug() << "------------delete" << this;
    delete ui;
}

// Rebuilds everything from copies: clear, read the facts and groups, connect, build one tab per
// known group, add the raw table, then restore the tab and start the timer. With a null module or
// map the view stays empty and the timer stopped.
void SlaveInfoView::showSlave(Slave *module, Slave::ItemGroups *groups, int, int staticAdapter)
{
    // Removing and inserting tabs changes the current index, down to -1 when the last one goes.
    // Remembering is off during the rebuild so that these changes do not replace the user's
    // choice.
    m_remembering = false;
    m_staticAdapter = staticAdapter;
    clearView();
    if (!module || !groups)
        return;
    m_module = module;
    // Any alignment other than 8 counts as 1, and a bit size below 1 is raised to 1, so users of
    // m_facts never meet zero or a negative unit.
    m_facts.alignment = module->alignment() == 8 ? 8 : 1;
    m_facts.bitSize = qMax(1, module->bitSize());
    m_facts.channelCount = module->channelCount();
    m_facts.inputOffset = module->inputOffset();
    m_facts.outputOffset = module->outputOffset();
    m_facts.changeable = module->suportChangeableChannel();
    m_facts.controlMode = module->isControlModeModule();
    m_facts.deviceType = module->deviceType();
    m_facts.channelList = module->channelList();
    m_inputCount = module->inputChannelCount();
    m_outputCount = module->outputChannelCount();
    m_groups = snapshotGroups(module);

    // The connections are queued because the module works in its adapter's thread while the
    // handlers touch widgets. They are kept in a list for clearView to cut. An outcome already
    // queued at that moment can still arrive, so onConfigSetFinished checks the request itself.
    m_moduleConnections << connect(module, &Slave::sigResetStateChanged, this, &SlaveInfoView::onResetStateChanged,
                                   Qt::QueuedConnection)
                        << connect(module, &Slave::sigParamChangeFinished, this,
                                   &SlaveInfoView::onConfigSetFinished, Qt::QueuedConnection)
                        << connect(
                               module, &QObject::destroyed, this, [this] { onModuleGone(); }, Qt::QueuedConnection);

    for (const GroupSnapshot &g : qAsConst(m_groups)) {
        switch (g.groupClass) {
        case GROUP_BASIC_INFO: {
            auto *basic = new BasicView();
            basic->module = module;
            QList<BasicView::Row> rows;
            for (const ItemSnapshot &item : g.items)
                rows.append({item.name, ZarnBase::valueToText(item.value)});
            basic->fill(rows);
            insertPage(this, 0, basic, g.name);
            break;
        }
        case GROUP_CONFIG_DATA:
            // buildConfigPage returns the table, but the tab must be the widget around it. The
            // table therefore has to be a direct child of its page.
            insertPage(this, 1, buildConfigPage(g)->parentWidget(), g.name);
            break;
        case GROUP_INPUT_PDO: {
            QTableWidget *table = newIoTable();
            const int widths[] = {60, 200, 200, 200};
            for (int c = 0; c < 4; ++c)
                table->setColumnWidth(c, widths[c]);
            table->setObjectName(QStringLiteral("inputTable"));
            m_inputTable = table;
            insertPage(this, 2, table, g.name);
            fillIoRows(table, g, true);
            break;
        }
        case GROUP_OUTPUT_PDO: {
            auto *page = new QWidget();
            auto *layout = new QVBoxLayout(page);
            layout->setContentsMargins(0, 0, 0, 5);
            QTableWidget *table = newIoTable();
            layout->addWidget(table);
            auto *buttons = new QHBoxLayout();
            buttons->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
            buttons->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
            layout->addLayout(buttons);
            table->setObjectName(QStringLiteral("outputTable"));
            m_outputTable = table;
            insertPage(this, 3, page, g.name);
            fillIoRows(table, g, false);
            break;
        }
        default:
            break;
        }
    }
    // Runs after the group tabs because it is placed at position 4 or, with fewer tabs, at the
    // end.
    addRawTable();

    // The timer is created once and reused for later modules; clearView only stops it. A second
    // timeout connection would repaint the inputs twice per tick.
    if (!m_refreshTimer) {
        m_refreshTimer = new QTimer(this);
        connect(m_refreshTimer, &QTimer::timeout, this, &SlaveInfoView::onUpdateDataItem);
    }
    m_remembering = true;
    // An index beyond the present tabs is ignored by QTabWidget, and the remembered value stays. A
    // choice of tab 3 thus survives a module with fewer tabs and applies again to the next one
    // that has it.
    setCurrentIndex(m_rememberedTab);
    m_refreshTimer->start(500);
}

void SlaveInfoView::showAdapter(Adapter *adapter)
{
    clearView();
    if (!adapter)
        return;
    // Must be read after clearView, which raises the counter; an earlier value would make every
    // handler of this page stale from the start.
    const int generation = m_generation;
    auto *page = new QWidget();
    page->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *table = new QTableWidget(page);
    table->setObjectName(QStringLiteral("basicInfoTable"));
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({tr("参数"), tr("值")});
    table->setColumnWidth(0, 100);
    table->setColumnWidth(1, 100);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->verticalHeader()->setHidden(true);

    // The pending values start from what the adapter read last, so that the flag byte always
    // equals what the boxes show; the adapter keeps bits no row shows.
    const QList<AdapterParam> params = adapter->params();
    m_basicFlags = adapter->basicInfoFlags();
    m_basicThreshold = adapter->basicInfoThreshold();
    for (const AdapterParam &p : params) {
        // Only indexes 0 to 7 fit the flag byte. Starting from 5, a row with index 1 and a
        // non-zero value gives 7, and the bits without a row stay as the adapter reported them.
        if (p.kind == 1 && p.name != thresholdGuardRow && p.index >= 0 && p.index < 8) {
            m_basicFlags = ModuleRecords::withFlag(m_basicFlags, p.index, p.value != 0);
        } else if (p.kind == 2) {
            m_basicThreshold = quint16(p.value);
        }
    }

    table->setRowCount(params.size());
    for (int row = 0; row < params.size(); ++row) {
        const AdapterParam &p = params.at(row);
        if (p.kind == 1) {
            table->setItem(row, 0, new QTableWidgetItem(p.name));
            QComboBox *box = ParameterEditors::choiceBox(p.options, p.value);
            table->setCellWidget(row, 1, box);
            // Connected after the initial index, so building the tab changes nothing.
            if (p.name == thresholdGuardRow) {
                // This box has no handler. Its index is read when the set button is clicked, so
                // changing it leaves the flag byte alone.
                m_guardBox = box;
            } else {
                const int bit = p.index % 32;
                connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, generation, bit](int i) {
                    if (current(generation))
                        onSetAdapterParame(bit, i);
                });
            }
        } else if (p.kind == 2) {
            table->setItem(row, 0, new QTableWidgetItem(p.name));
            QLineEdit *edit = ParameterEditors::numberEdit(QString::number(p.value));
            table->setCellWidget(row, 1, edit);
            // The field already holds its initial text here, so building the row does not call the
            // handler. textChanged also reports text set by code, which keeps m_basicThreshold in
            // step with the field.
            connect(edit, &QLineEdit::textChanged, this, [this, generation](const QString &text) {
                if (current(generation))
                    onEditThreshold(text);
            });
        } else {
            for (int c = 0; c < 2; ++c) {
                auto *item = new QTableWidgetItem(c == 0 ? p.name : p.text);
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                table->setItem(row, c, item);
            }
        }
    }
    layout->addWidget(table);

    auto *button = new QPushButton(tr("设置"), page);
    button->setObjectName(QStringLiteral("basicInfoButton"));
    button->setMinimumHeight(35);
    button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    layout->addWidget(button);
    m_basicButton = button;
    m_basicTable = table;
    m_adapter = adapter;

    m_adapterConnection = connect(adapter, &Adapter::sigAdapterBasicConfigFinished, this,
                                  &SlaveInfoView::onAdapterBasicConfigFinished, Qt::QueuedConnection);
    connect(button, &QPushButton::clicked, this, [this, generation] {
        if (current(generation))
            onBasicInfoSetClicked();
    });
    insertTab(0, page, tr("BASIC INFO"));
}

// Returns the view to showing nothing and makes handlers of the old pages stale. The remembered
// tab, m_facts, the channel counts and the pending BASIC INFO values are left as they were until
// the next build overwrites them.
void SlaveInfoView::clearView()
{
    // The old pages live on until the event loop deletes them and can still emit signals. Raising
    // the counter makes their captured generation fail the check in current().
    ++m_generation;
    if (m_refreshTimer)
        m_refreshTimer->stop();
    for (const QMetaObject::Connection &c : qAsConst(m_moduleConnections))
        disconnect(c);
    m_moduleConnections.clear();
    if (m_adapterConnection)
        disconnect(m_adapterConnection);
    m_adapterConnection = QMetaObject::Connection();
    m_resetButton = nullptr;
    m_writeButton = nullptr;
    m_configTable = nullptr;
    m_inputTable = nullptr;
    m_outputTable = nullptr;
    m_pendingModule = nullptr;
    m_basicButton = nullptr;
    m_basicTable = nullptr;
    m_guardBox = nullptr;
    m_adapter = nullptr;
    m_rawTable = nullptr;
    m_module = nullptr;
    // This drops only the view's side of a request; nothing here withdraws it from the module or
    // adapter. With the busy flags down, a late outcome is ignored.
    m_moduleWriteBusy = false;
    m_basicInfoBusy = false;
    m_resetting = false;
    m_pendingModuleId = 0;
    m_pendingBasicId = 0;
    m_pendingUuid.clear();
    m_groups.clear();
    m_configRows.clear();
    m_inputRows.clear();
    m_outputEditors.clear();
    while (count() > 0) {
        QWidget *page = widget(0);
        removeTab(0);
        // removeTab leaves the page alive, so it has to be deleted here. Deferring that keeps it
        // valid if one of its own widgets is still inside a signal handler.
        page->deleteLater();
    }
}

void SlaveInfoView::onSetAdapterParame(int bit, int index)
{
    // Rows with an index of 8 to 31 are connected too, but have no place in the flag byte, so
    // their changes stop here.
    if (!m_adapter || bit >= 8)
        return;
    // A choice sets or clears its bit; picking the shown option again changes nothing.
    m_basicFlags = ModuleRecords::withFlag(m_basicFlags, bit, index != 0);
    // The byte is logged as a signed number: 128 appears as -128.
    qDebug() << "BASIC INFO flags" << qint8(m_basicFlags);
}

void SlaveInfoView::onEditThreshold(const QString &text)
{
    if (!m_adapter)
        return;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    // Text that is no number becomes 0, and a larger one keeps its low 16 bits: 70000 becomes
    // 4464. This value alone cannot show a bad entry, which is why onBasicInfoSetClicked checks
    // the field's text again.
    m_basicThreshold = quint16(ok ? value : 0);
}

void SlaveInfoView::on_SlaveInfoView_currentChanged(int index)
{
    if (m_remembering)
        m_rememberedTab = index;
}

void SlaveInfoView::onUpdateDataItem()
{
    if (m_module)
        updateOItem();
}
