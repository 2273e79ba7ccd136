#pragma once
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QWidget>

// Standard widgets with one behaviour changed each; the forms promote them by this header.

// A clickable frame (lamp and fault marks of the module card): every release toggles its state.
class MyLabel : public QFrame
{
    Q_OBJECT
public:
    explicit MyLabel(QWidget *parent = nullptr);
    ~MyLabel() override;
    bool clickState() const { return m_clicked; }
    // Sets the state without telling anyone (the card resets it).
    void setClickState(bool state) { m_clicked = state; }

signals:
    void sigDoubleClick(int);
    void sigClick(bool);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_clicked = false;
};

// A number field 0..512 whose press does not place the cursor.
class MyLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit MyLineEdit(QWidget *parent = nullptr);

signals:
    void sigPressEvent();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// A choice the mouse wheel never changes: the wheel scrolls the view around it instead.
class MyComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit MyComboBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

// A button no key can trigger.
class MyButton : public QPushButton
{
    Q_OBJECT
public:
    explicit MyButton(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class MyTreeWidgetitem : public QWidget, public QTreeWidgetItem
{
    Q_OBJECT
public:
    explicit MyTreeWidgetitem(QWidget *parent = nullptr);

signals:
    void sigClicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
