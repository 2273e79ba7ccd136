/*
 * Shows the program's version in a fixed-size dialog. The constructor leaves the labels as the
 * form has them, so showVersion() has to be called to fill them.
 */
#include "widgets/dialogs/About.h"

#include "widgets/dialogs/MessageBox.h"
#include "widgets/dialogs/SetConfig.h"
#include "ui_About.h"

About::About(QWidget *parent) : QDialog(parent), ui(new Ui::About)
{
    ui->setupUi(this);
    CommonDialogs::applySheetFlags(this, false);
    setFixedSize(size());
    setWindowModality(Qt::ApplicationModal);
}

About::~About() { delete ui; }

QString About::versionText(quint32 version)
{
    // The top byte, the next byte and the low 16 bits: 0x01020003 gives 1.2.03.
    return QString::asprintf("%d.%d.%02d", int(version >> 24), int((version >> 16) & 0xFF),
                             int(version & 0xFFFF));
}

void About::showVersion()
{
    ui->label->setStyleSheet(QStringLiteral("image: url(:/image/1.webp);"));
    ui->label_2->setText(QStringLiteral("VozaVUDTesterTool Version %1").arg(versionText(SetConfig::getVersion())));
    ui->label_4->setOpenExternalLinks(true);
}
