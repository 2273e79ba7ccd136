#pragma once
#include "defaults/core/UserDefaultStore.h"
#include "model/ZarnBaseXML.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

namespace Ui {
class DefaultParameterDialog;
}

// Picks a device model of the library, shows its editable CONFIG-DATA parameters with the
// description default and the user default, and saves the user defaults of that model.
class DefaultParameterDialog : public QDialog
{
    Q_OBJECT
public:
    struct ModelEntry
    {
        QString displayText;
        QString searchText;
        UserDefaultStore::Model model;
        QMap<quint16, QMap<quint32, QString>> enumNames;
        QList<quint16> rowKeys;
        UserDefaultStore::Values editedValues;
        bool loaded = false;
    };

    // `directory` is the user default folder; the program's own unless a caller gives another.
    explicit DefaultParameterDialog(const QList<ZarnBaseXML::DeviceLibrary> &libraries, QWidget *parent = nullptr,
                                    const QString &directory = UserDefaultStore::directory());
    ~DefaultParameterDialog() override;

    const QList<ModelEntry> &modelEntries() const { return entries; }
    int shownIndex() const { return currentIndex; }
    bool isSyncRunning() const { return syncRunning; }

signals:
    void sigUserDefaultSaved(UserDefaultStore::Model model, UserDefaultStore::Values values);

public slots:
    void setSyncRunning(bool running);

private:
    void buildModelList(const QList<ZarnBaseXML::DeviceLibrary> &libraries);
    void selectModel(int index);
    void fillParameterTable();
    bool collectValues(UserDefaultStore::Values *values);
    void saveCurrentModel();
    void markUnsaved();
    QString enumText(const ModelEntry &entry, quint16 key, quint32 value) const;
    void warn(const QString &text);
    void updateSaveButton();

    Ui::DefaultParameterDialog *ui;
    QString folder;
    QList<ModelEntry> entries;
    int currentIndex = -1;
    bool syncRunning = false;
};
