#pragma once
#include <QDialog>
#include <QMap>
#include <QString>

class QListWidgetItem;

namespace Ui {
class SettingView;
}

// "新建适配器": lists the USB adapters found and reports the one chosen; opens nothing itself.
class SettingView : public QDialog
{
    Q_OBJECT
public:
    // A row's adapter name without the serial number its display text may carry.
    static constexpr int NameRole = Qt::UserRole + 3;

    explicit SettingView(QWidget *parent = nullptr);
    ~SettingView() override;

    void setOpenAdapters(const QMap<QString, QString> &open) { m_openAdapters = open; }
    QListWidgetItem *row(int i) const;
    int adapterRowCount() const;

signals:
    void sigAddNewAdapter(QString text, int vid, int pid, QString serial);
    void sigManualConfiguration();
    void sigIgnorePort();

public slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_listWidget_itemDoubleClicked(QListWidgetItem *item);

private:
    Ui::SettingView *ui;
    QMap<QString, QString> m_openAdapters;
};
