#pragma once
#include "model/ParameterImage.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

class QLineEdit;

namespace Ui {
class SlaveAllInfo;
}

// The "GDB" tab of the detail view: the raw configuration record a module last reported, decoded
// into twelve rows, with the station, both area words and the eight configuration words editable.
// A write emits the edited 22-byte block with an id of its own; the host relays it to the module
// and hands the outcome back. The table checks the block before it is sent: a station above 128,
// an address past bit 511, a channel field above 127 or an area ending past the image is refused
// with a message and nothing is sent.
class SlaveAllInfo : public QDialog
{
    Q_OBJECT
public:
    explicit SlaveAllInfo(QWidget *parent = nullptr);
    ~SlaveAllInfo() override;

    // Bits per channel and address unit of the module, for the extent of its areas.
    void setAreaUnits(int bitSize, int alignment);
    void fill(int station, const QByteArray &record);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QByteArray writeBlock() const { return m_writeImage.toByteArray(); }
    // The id of the last write this table issued (0 before the first).
    qulonglong requestCounter() const { return m_requestCounter; }

    void onConfigChangeFinished(qulonglong requestId, bool success, bool uncertain, const QString &message);
    void abortConfigChange(const QString &message);

signals:
    void sigSlaveConfigChange(qulonglong requestId, QByteArray data);

public slots:
    void on_pushButton_clicked();

private:
    struct Area
    {
        QLineEdit *address = nullptr;
        QLineEdit *length = nullptr;
        bool input = true;
    };
    QLineEdit *addField(int row, int column, const QString &text);
    void addText(int row, int column, const QString &text);
    void connectArea(const Area &area);
    void applyArea(const Area &area);
    void connectWord(QLineEdit *field, int word);
    // The message that refuses the block as the fields show it, empty when it may be sent.
    QString refusal() const;

    Ui::SlaveAllInfo *ui;
    ParameterImage m_writeImage;
    bool m_busy = false;
    qulonglong m_requestCounter = 0;
    QLineEdit *m_station = nullptr;
    Area m_input;
    Area m_output;
    QList<QLineEdit *> m_words; // CFG0 .. CFG7
    int m_bitSize = 1;
    int m_alignment = 1;
};
