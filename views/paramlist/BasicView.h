#pragma once
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class Slave;

namespace Ui {
class BasicView;
}

// The read-only list of a module's "BASIC INFO" parameters, the first tab of the detail view.
class BasicView : public QDialog
{
    Q_OBJECT
public:
    struct Row
    {
        QString name;
        QString value;
    };

    explicit BasicView(QWidget *parent = nullptr);
    ~BasicView() override;

    // The module shown; the "Module ID" row shows its ident.
    QPointer<Slave> module;

    void fill(const QList<Row> &rows);
    void addRow(int row, const QString &name, const QString &value);

private:
    Ui::BasicView *ui;
};
