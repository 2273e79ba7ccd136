#include "views/page/MainProductView.h"
#include "ui_MainProductView.h"

#include "views/detail/SlaveInfoView.h"
#include "views/page/SlaveMainWindow.h"

namespace {
const QString SecondInfoViewName = QStringLiteral("tabWidget");
}

MainProductView::MainProductView(QWidget *parent) : QWidget(parent), ui(new Ui::MainProductView)
{
    ui->setupUi(this);
    // The third page's detail view is made when it is first asked for or shown: a new tab never
    // shows it, and making it is a share of what opening a tab costs.
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, [this](int page) {
        if (ui->stackedWidget->widget(page) == ui->page_3)
            getSlaveInfoView();
    });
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

SlaveInfoView *MainProductView::madeSlaveInfoView() const
{
    return ui->page_3->findChild<SlaveInfoView *>(SecondInfoViewName, Qt::FindDirectChildrenOnly);
}

void MainProductView::clearSlaveInfoView()
{
    if (SlaveInfoView *made = madeSlaveInfoView())
        made->clearView();
}

SlaveInfoView *MainProductView::getSlaveInfoView() const
{
    if (SlaveInfoView *made = madeSlaveInfoView())
        return made;
    auto *view = new SlaveInfoView(ui->page_3);
    view->setObjectName(SecondInfoViewName);
    ui->verticalLayout_4->addWidget(view);
    return view;
}

MessageWidget *MainProductView::getMessageWidget() const
{
    return ui->widget_2->getMessageWidget();
}

GraphicsView *MainProductView::getGraphicsView() const
{
    return ui->graphicsView;
}
