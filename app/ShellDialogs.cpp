#include "app/ShellDialogs.h"

#include "app/About.h"
#include "app/Warning.h"
#include "upgrade/FirmwareBurning.h"
#include "widgets/UiNotify.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A plain dialog with a text and OK/Cancel: stands where a window of its own is not built yet.
int runPlain(QWidget *parent, const QString &title, const QString &text, bool withCancel = true)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(text, &dialog);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto *buttons = new QDialogButtonBox(withCancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                                    : QDialogButtonBox::Ok,
                                         &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return UiNotify::exec(&dialog);
}

} // namespace

namespace ShellDialogs {

bool unsavedWorkLeaveAnyway(QWidget *parent)
{
    bool leave = false;
    Warning warning(parent);
    QObject::connect(&warning, &Warning::sigQuitApp, &warning, [&leave] { leave = true; });
    warning.showMessage(parent, QObject::tr("警告"), QObject::tr("请先保存组态!"), false, 210);
    return leave;
}

void autoAddress(QWidget *parent, quint16 input, quint16 output, const std::function<void()> &onConfirm)
{
    // Hook: AutoConfigView.
    QString warning;
    if (input > 512 && output > 512)
        warning = QObject::tr("警告:输入(出)超限");
    else if (input > 512)
        warning = QObject::tr("警告:输入超限");
    else if (output > 512)
        warning = QObject::tr("警告:输出超限");
    if (runPlain(parent, QObject::tr("自动分配地址"),
                 QObject::tr("输入:%1  输出:%2\n%3").arg(input).arg(output).arg(warning))
        == QDialog::Accepted)
        onConfirm();
}

void addModule(QWidget *parent, const std::function<void(int, QByteArray)> &)
{
    // Hook: CreateSlaveView emits the station and the record.
    runPlain(parent, QObject::tr("添加从站模块"), QObject::tr("添加从站模块"), false);
}

void loopTime(QWidget *parent, float baseTime, float perByteTime, unsigned packed)
{
    // Hook: LoopTimeView.
    runPlain(parent, QObject::tr("循环时间计算"),
             QObject::tr("输入:%1Bit 输出:%2Bit (%3 / %4)")
                 .arg(packed >> 16)
                 .arg(packed & 0xFFFF)
                 .arg(double(baseTime))
                 .arg(double(perByteTime)),
             false);
}

bool stationRepair(QWidget *parent, const RepeatSidTaskList &snapshot,
                   const std::function<void(RepeatSidTaskList)> &)
{
    // Hook: UnAllocation (setDevices, sigSetRepeatSid).
    QVector<int> seen(256, 0);
    for (const RepeatSidTask &t : snapshot)
        ++seen[qBound(0, t.sid, 255)];
    bool listed = false;
    for (const RepeatSidTask &t : snapshot)
        if (t.sid == 0 || t.sid > 128 || seen[t.sid] > 1)
            listed = true;
    if (listed)
        runPlain(parent, QObject::tr("配置重复站号"), QObject::tr("配置重复站号"), false);
    return listed;
}

void firmwareUpgrade(const std::function<void(bool)> &onUpgradeMark)
{
    FirmwareBurning dialog(nullptr);
    // Its destructor stops every upgrade and gives the mark back with false.
    QObject::connect(&dialog, &FirmwareBurning::sigCloseUpgrade, onUpgradeMark);
    UiNotify::exec(&dialog);
}

void importDescriptions(QWidget *parent, const std::function<void()> &)
{
    // Hook: XMLConfig (delete-on-close, not waited for).
    runPlain(parent, QObject::tr("导入XML文件"), QObject::tr("导入XML文件"), false);
}

void editDefaults(QWidget *parent, const std::function<QList<Adapter *>()> &)
{
    // Hook: DefaultParameterDialog with UserDefaultApplyController.
    runPlain(parent, QObject::tr("修改默认参数"), QObject::tr("修改默认参数"), false);
}

void about()
{
    About box(nullptr);
    box.showVersion();
    UiNotify::exec(&box);
}

} // namespace ShellDialogs
