/*
 * Scans for USB adapters on request and reports the chosen row through sigAddNewAdapter. The scan
 * stores each adapter's identity in item data: vendor id at UserRole, product id at UserRole + 1,
 * serial number at UserRole + 2 and the plain name at NameRole. The confirm slot reads the same
 * roles, so both sides have to change together, while the display text can be altered freely.
 */
#include "app/SettingView.h"

#include "comm/UsbGlobal.h"
#include "widgets/UiNotify.h"

#include "ui_SettingView.h"

#include <QListWidgetItem>

SettingView::SettingView(QWidget *parent) : QDialog(parent), ui(new Ui::SettingView)
{
    ui->setupUi(this);
    setWindowFlags((windowFlags() | Qt::Sheet | Qt::WindowCloseButtonHint) & ~Qt::WindowMaximizeButtonHint);
    setWindowModality(Qt::ApplicationModal);
}

SettingView::~SettingView()
{
    delete ui;
}

// Null when i is out of range, as QListWidget::item returns it.
QListWidgetItem *SettingView::row(int i) const
{
    return ui->listWidget->item(i);
}

int SettingView::adapterRowCount() const
{
    return ui->listWidget->count();
}

void SettingView::on_pushButton_clicked()
{
    // Cleared before the combo box is checked, so a choice other than index 0 leaves the list
    // empty.
    ui->listWidget->clear();
    if (ui->comboBox->currentIndex() != 0)
        return;
    const QList<UsbDeviceInfo> found = UsbGlobal::enumerateAdapters();
    if (found.isEmpty()) {
        UiNotify::message(this, tr("警告"), tr("未识别到USB接口，请检查USB是否链接正常。"), false, 210);
        return;
    }
    for (const UsbDeviceInfo &d : found) {
        bool listed = false;
        // An empty serial number skips this loop, so two devices without one both get a row;
        // otherwise equal vendor, product and serial number mean the device is already listed.
        for (int i = 0; !d.serialNumber.isEmpty() && i < ui->listWidget->count() && !listed; ++i) {
            const QListWidgetItem *item = ui->listWidget->item(i);
            listed = item->data(Qt::UserRole).toInt() == d.vendorId && item->data(Qt::UserRole + 1).toInt() == d.productId
                     && item->data(Qt::UserRole + 2).toString() == d.serialNumber;
        }
        if (listed)
            continue;
        const QString product = d.product.trimmed();
        auto *item = new QListWidgetItem(product.isEmpty() ? tr("USB适配器") : product, ui->listWidget);
        item->setData(Qt::UserRole, int(d.vendorId));
        item->setData(Qt::UserRole + 1, int(d.productId));
        item->setData(Qt::UserRole + 2, d.serialNumber);
        item->setData(NameRole, item->text());
    }
    // Adapters of one product read alike; the serial number tells them apart.
    QStringList names;
    // The names are collected before any row is renamed. Counting live texts instead would go
    // wrong: of two rows "A", the first would become "A [1]" and the second would then look unique
    // and get no suffix.
    for (int i = 0; i < ui->listWidget->count(); ++i)
        names << ui->listWidget->item(i)->text();
    for (int i = 0; i < ui->listWidget->count(); ++i) {
        QListWidgetItem *item = ui->listWidget->item(i);
        const QString serial = item->data(Qt::UserRole + 2).toString();
        if (!serial.isEmpty() && names.count(item->text()) > 1)
            item->setText(tr("%1 [%2]").arg(item->text(), serial));
    }
}

void SettingView::on_pushButton_2_clicked()
{
    QListWidgetItem *item = ui->listWidget->currentItem();
    if (!item) {
        UiNotify::message(this, tr("警告"), tr("未选择适配器!"), false, 210);
        return;
    }
    // The tab shows the serial number itself where it needs one.
    emit sigAddNewAdapter(item->data(NameRole).toString(), item->data(Qt::UserRole).toInt(),
                          item->data(Qt::UserRole + 1).toInt(), item->data(Qt::UserRole + 2).toString());
    close();
}

void SettingView::on_listWidget_itemDoubleClicked(QListWidgetItem *item)
{
    // The confirm slot works on currentItem(), so the double-clicked row is made current first.
    if (item)
        ui->listWidget->setCurrentItem(item);
    on_pushButton_2_clicked();
}
