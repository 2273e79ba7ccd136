#pragma once
#include <QWidget>

class GraphicsView;
class MessageWidget;
class QStackedWidget;
class SlaveInfoView;
class SlaveMainWindow;

namespace Ui {
class MainProductView;
}

// The page of one adapter tab: a stack of the page's own drawing view (never given a scene), the
// adapter page and a second detail view. It has no behaviour of its own: the tab's controller
// reaches the three through the accessors and drives them.
class MainProductView : public QWidget
{
    Q_OBJECT
public:
    explicit MainProductView(QWidget *parent = nullptr);
    ~MainProductView() override;

    QStackedWidget *getStackedWidget() const;
    SlaveMainWindow *getSlaveMainWindow() const;
    SlaveInfoView *getSlaveInfoView() const;
    // Clears the third page's detail view; one not made yet has nothing to clear.
    void clearSlaveInfoView();
    MessageWidget *getMessageWidget() const;
    GraphicsView *getGraphicsView() const;

private:
    SlaveInfoView *madeSlaveInfoView() const;

    Ui::MainProductView *ui;
};
