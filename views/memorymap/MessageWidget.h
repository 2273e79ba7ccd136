#pragma once
#include "model/ItemInfo.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

class QTableWidget;
class Slave;

namespace Ui {
class MessageWidget;
}

// Usage of one adapter's process image, one count per bit: entries 0..511 the input bits,
// 512..1023 the output bits; 0 free, 1 used, more an address conflict.
using SwapMemoryMap = QByteArray;

// The lower panel of an adapter page: the adapter's message list and the bit maps of its input
// and output images.
class MessageWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMapSize = 1024;
    static constexpr int kBits = 512;

    explicit MessageWidget(QWidget *parent = nullptr);
    ~MessageWidget() override;

    // Paints both grids from the map; alignment 8 counts the usage in bytes.
    void showSwapMemoryView(SwapMemoryMap map, int packedCounts, int alignment);
    // Paints only the bits of one module, taken from the full map.
    void showSlaveSwapMemory(SwapMemoryMap map, int station, Slave *slave);
    // Types 0 None, 1 Error, 2 Waring, 3 Inform.
    void addMessage(int type, const QString &target, const QString &text);

    // The usage the range highlight is drawn against; the controller sets it to the usage of
    // every module but the selected one.
    QByteArray currentMap() const { return m_currentMap; }
    void setCurrentMap(const QByteArray &map) { m_currentMap = map; }

    static QByteArray padded(QByteArray map);

signals:
    void sigOpenAllOut(bool on);

public slots:
    void onShowCurrSwapMemoryView(int unused, int start, int leng, XML_ItemParamType type);

private slots:
    void on_MessWidget_customContextMenuRequested(const QPoint &pos);

private:
    void setUpMap(QTableWidget *table);

    Ui::MessageWidget *ui;
    QByteArray m_currentMap;
    QPointer<Slave> m_selectedSlave;
};
