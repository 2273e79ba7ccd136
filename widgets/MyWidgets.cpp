/*
 * Small Qt widgets that replace default mouse, wheel and key handling, mostly to turn a press or
 * release into a signal or to suppress the standard reaction.
 */
#include "widgets/MyWidgets.h"

#include <QDebug>
#include <QIntValidator>
#include <QMouseEvent>

MyLabel::MyLabel(QWidget *parent) : QFrame(parent) {}

MyLabel::~MyLabel() { qDebug() << "----------delect" << this; }

// A double click brings two releases, so the state flips twice and ends where it began.
void MyLabel::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    m_clicked = !m_clicked;
    emit sigDoubleClick(1);
    emit sigClick(m_clicked);
}

void MyLabel::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }

void MyLabel::enterEvent(QEvent *event)
{
    event->accept();
    setCursor(Qt::PointingHandCursor);
}

void MyLabel::leaveEvent(QEvent *event) { event->accept(); }

MyLineEdit::MyLineEdit(QWidget *parent) : QLineEdit(parent)
{
    setValidator(new QIntValidator(0, 512, this));
}

void MyLineEdit::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit sigPressEvent();
}

MyComboBox::MyComboBox(QWidget *parent) : QComboBox(parent) {}

// Ignoring the event passes it to the parent, so scrolling a page does not change the selection.
void MyComboBox::wheelEvent(QWheelEvent *event) { event->ignore(); }

MyButton::MyButton(QWidget *parent) : QPushButton(parent) {}

void MyButton::keyPressEvent(QKeyEvent *event) { event->accept(); }

MyTreeWidgetitem::MyTreeWidgetitem(QWidget *parent) : QWidget(parent) {}

void MyTreeWidgetitem::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    emit sigClicked();
}
