#pragma once
#include "model/ZarnBaseXML.h"

#include <QDialog>
#include <QMap>
#include <QString>

class QTreeWidgetItem;

namespace Ui {
class XMLConfig;
}

// Brings a device description file into ./Xml and module pictures into a library's picture folder
// below ./SVG. Both folders are taken relative to the working directory, which the program sets to
// its own folder at start-up.
class XMLConfig : public QDialog
{
    Q_OBJECT
public:
    // Larger files are refused before anything is read into memory.
    static constexpr qint64 MaxImportBytes = 16 * 1024 * 1024;

    explicit XMLConfig(QWidget *parent = nullptr);
    ~XMLConfig() override;

    void loadLibraryTree();
    void addLibraryItem(const QString &manufacturer, const QMap<QString, ZarnBaseXML::ModulePtr> &modules,
                        const QString &imageDir);

    // Copies `source` to `target` inside `folder` (created when missing) through a temporary file
    // in the same folder, so a failed copy leaves any earlier file untouched. The same file
    // reached by another path counts as copied.
    static bool copyFileReplacing(const QString &source, const QString &target, const QString &folder);
    // Name of the description a chosen file becomes: its file name up to the first dot.
    static QString targetBaseName(const QString &path);
    // True for plain description text or the program's scrambled form.
    static bool looksLikeDescription(const QByteArray &content);

signals:
    void sigLoadXML();

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void onCreateImage(QTreeWidgetItem *item, int column);

private:
    void warn(const QString &text);

    Ui::XMLConfig *ui;
};
