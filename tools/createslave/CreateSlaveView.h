#pragma once
#include "model/OwnedItemGroups.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class ItemInfo;
class Slave;

namespace Ui {
class CreateSlaveView;
}

// Adds a hand-made module to a manual adapter: a module type from the device library, its
// CONFIG-DATA parameters in a table, and on "添加" the 66-byte module record with station,
// addresses, product code, type text and parameter bits.
class CreateSlaveView : public QDialog
{
    Q_OBJECT
public:
    static constexpr int TypeTextBytes = 20;

    explicit CreateSlaveView(QWidget *parent = nullptr);
    ~CreateSlaveView() override;

    // The text's UTF-8 bytes cut after the last whole character within `maxBytes`.
    static QByteArray utf8Prefix(const QString &text, int maxBytes);

    QString currentIdent() const { return chosenIdent; }

    // The modules already on the adapter the dialog adds to: a station or an area one of them
    // holds is refused, so a second click never adds the same module twice.
    void setExistingModules(std::function<QList<Slave *>()> modules) { existingModules = std::move(modules); }

signals:
    void sigCreateSlave(int sid, QByteArray record);

public slots:
    void onLoadingSlaveInfo(QString ident);

private slots:
    void on_pushButton_clicked();

private:
    void refuse(const QString &text);
    // The refusal for a module at `station` with these area words, empty when nothing is taken.
    QString takenRefusal(int station, quint16 inputWord, quint16 outputWord) const;

    QList<ItemInfo *> items;
    QString chosenIdent;
    QString chosenType;
    int chosenInputChannels = 0;
    int chosenOutputChannels = 0;
    int chosenInputOffset = 0;
    int chosenOutputOffset = 0;
    int chosenBitSize = 1;
    std::function<QList<Slave *>()> existingModules;
    // The groups the table's items belong to; they live as long as the table shows them.
    OwnedItemGroups groups;
    Ui::CreateSlaveView *ui;
};
