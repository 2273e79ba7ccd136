#include "views/page/MainProductView.h"
#include "ui_MainProductView.h"

#include "views/page/SlaveMainWindow.h"

MainProductView::MainProductView(QWidget *parent) : QWidget(parent), ui(new Ui::MainProductView)
{
    ui->setupUi(this);
}

MainProductView::~MainProductView()
{
    delete ui;
}

QStackedWidget *MainProductView::getStackedWidget() const
{
    return ui->stackedWidget;
}

SlaveMainWindow *MainProductView::getSlaveMainWindow() const
{
    return ui->widget_2;
}

SlaveInfoView *MainProductView::getSlaveInfoView() const
{
    return ui->tabWidget;
}

MessageWidget *MainProductView::getMessageWidget() const
{
    return ui->widget_2->getMessageWidget();
}

GraphicsView *MainProductView::getGraphicsView() const
{
    return ui->graphicsView;
}
