#pragma once
#include "model/Slave.h"

#include <QDialog>

namespace Ui {
class FaultView;
}

// The six fault states of one module, as a snapshot taken when it opens.
class FaultView : public QDialog
{
    Q_OBJECT
public:
    explicit FaultView(QWidget *parent = nullptr);
    ~FaultView() override;

    // Words 7..12 fill the rows; any non-zero value is a fault.
    void setFaults(const SlaveStatusWords &words);

private:
    Ui::FaultView *ui;
};
