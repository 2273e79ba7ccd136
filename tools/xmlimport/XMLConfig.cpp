/*
 * Imports a chosen description file and copies pictures for a device library, both started from
 * one modal dialog. An import runs through name, size and content checks before the target is
 * touched, then replaces it in one step and emits sigLoadXML. The picture path starts from a click
 * on a library row, whose third column carries the folder name that addLibraryItem stored there.
 * Both paths write through QSaveFile, so a target holds either its old content or the complete new
 * one.
 */
#include "tools/xmlimport/XMLConfig.h"

#include "widgets/dialogs/MessageBox.h"
#include "model/DeviceXmlLodaing.h"
#include "model/XmlDecoding.h"
#include "tools/LibraryTree.h"
#include "widgets/UiNotify.h"

#include "ui_XMLConfig.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Compares cleaned absolute paths as text, so neither path has to exist. The added slash keeps a
// sibling such as SVG2/a.svg from passing as part of SVG, and it also means that the folder itself
// does not count as inside.
bool isInside(const QString &path, const QString &folder)
{
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(root + QLatin1Char('/'));
}

// Searches depth first, the given element included, and stops at the first match. A null element
// has an empty tag name and no children, so it gives false.
bool hasLibraryElement(const QDomElement &element)
{
    if (element.tagName() == QLatin1String("VozaVud"))
        return true;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        if (hasLibraryElement(child))
            return true;
    return false;
}

} // namespace

XMLConfig::XMLConfig(QWidget *parent) : QDialog(parent), ui(new Ui::XMLConfig)
{
    ui->setupUi(this);
    CommonDialogs::applySheetFlags(this, false);
    setWindowModality(Qt::ApplicationModal);
    connect(ui->treeWidget, &QTreeWidget::itemClicked, this, &XMLConfig::onCreateImage);
}

XMLConfig::~XMLConfig()
{
    delete ui;
}

// Adds to what the tree already shows, so a second call lists the libraries twice. As
// addLibraryItem inserts at index 0, the last library ends up on top.
void XMLConfig::loadLibraryTree()
{
    for (const ZarnBaseXML::DeviceLibrary &library : DeviceXmlLodaing::instance()->libraries())
        addLibraryItem(library.manufacturer, library.modules, library.imageDir);
}

void XMLConfig::addLibraryItem(const QString &manufacturer, const QMap<QString, ZarnBaseXML::ModulePtr> &modules,
                               const QString &imageDir)
{
    ui->treeWidget->setHeaderHidden(true);
    auto *library = new QTreeWidgetItem();
    library->setText(0, manufacturer);
    library->setText(1, QStringLiteral("Add Image"));
    library->setIcon(1, QIcon(QStringLiteral(":/image/edit.png")));
    // onCreateImage reads the picture folder back from this column, so the column number must stay
    // the same in both places.
    library->setText(2, imageDir);
    library->setSizeHint(0, QSize(100, 30));
    ui->treeWidget->insertTopLevelItem(0, library);
    LibraryTree::appendClassGroups(library, modules);
}

void XMLConfig::on_pushButton_clicked()
{
    const QString path = UiNotify::openFileName(this, tr("Config file"), QCoreApplication::applicationDirPath(),
                                                QStringLiteral("(*.xml)"));
    if (!path.isEmpty())
        ui->lineEdit->setText(QDir::fromNativeSeparators(path));
}

// For C:/in/pump.v2.xml this gives pump, and a name without a dot is kept whole. A name such as
// .xml gives an empty string, which the import refuses.
QString XMLConfig::targetBaseName(const QString &path)
{
    const QString name = QFileInfo(QDir::fromNativeSeparators(path)).fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// The marker alone is enough for the scrambled form, which is not decoded here. Other content must
// parse as XML and hold the library element at some depth.
bool XMLConfig::looksLikeDescription(const QByteArray &content)
{
    if (content.startsWith(XmlDecoding::marker()))
        return true;
    QDomDocument document;
    return document.setContent(content) && hasLibraryElement(document.documentElement());
}

void XMLConfig::warn(const QString &text)
{
    UiNotify::warning(this, tr("警告"), text);
}

void XMLConfig::on_pushButton_2_clicked()
{
    const QString path = ui->lineEdit->text();
    if (path.isEmpty())
        return warn(tr("请先选择要导入的XML文件。"));
    const QString base = targetBaseName(path);
    if (base.isEmpty())
        return warn(tr("文件名为空，无法导入。"));
    if (!ZarnBaseXML::isSingleFileName(base))
        return warn(tr("文件名包含路径分隔符或控制字符，无法导入。"));

    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return warn(tr("无法打开文件：%1").arg(source.errorString()));
    if (source.size() > MaxImportBytes)
        return warn(tr("文件超过 16 MiB，未导入。"));
    // Asks for one byte more than the limit, so a file that grew after the size check shows up as
    // 16,777,217 bytes instead of being cut off unnoticed.
    const QByteArray content = source.read(MaxImportBytes + 1);
    if (content.size() > MaxImportBytes)
        return warn(tr("文件超过 16 MiB，未导入。"));
    if (source.error() != QFileDevice::NoError)
        return warn(tr("读取文件失败：%1").arg(source.errorString()));
    // Closed before writing because source and target can be the same file, and an open handle can
    // block the replacement on Windows.
    source.close();
    if (!looksLikeDescription(content))
        return warn(tr("文件不是有效的设备描述文件，未导入。"));

    const QDir xmlRoot(QDir::current().absoluteFilePath(QStringLiteral("Xml")));
    if (!QDir().mkpath(xmlRoot.absolutePath()))
        return warn(tr("无法创建描述文件目录。"));
    const QString target = xmlRoot.filePath(base + QStringLiteral(".xml"));
    const QFileInfo existing(target);
    // Canonical paths see through links and relative parts. Choosing the file that already lies in
    // the Xml folder therefore skips the replace question.
    const bool sameFile = existing.exists() && existing.canonicalFilePath() == QFileInfo(path).canonicalFilePath();
    if (existing.exists() && !sameFile
        && UiNotify::question(this, tr("提示"), tr("已存在描述文件 %1.xml，是否替换？").arg(base),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;

    QSaveFile out(target);
    // Without the fallback, a folder that allows no temporary file makes open fail instead of
    // having the target overwritten in place.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size()) {
        // Read before cancelWriting, which sets an error of its own.
        const QString reason = out.errorString();
        out.cancelWriting();
        return warn(tr("写入描述文件失败：%1").arg(reason));
    }
    if (!out.commit())
        return warn(tr("写入描述文件失败：%1").arg(out.errorString()));

    // Comes after the commit, so a slot that reads the folder finds the new file.
    emit sigLoadXML();
    UiNotify::information(nullptr, tr("提示"), tr("导入XML文件成功！"));
    close();
}

void XMLConfig::onCreateImage(QTreeWidgetItem *item, int column)
{
    // Only top-level rows are libraries; the groups and modules below them carry no picture
    // folder.
    if (!item || item->parent())
        return;
    qDebug() << item->text(1) << column;
    if (column == 0)
        return;
    const QString imageDir = item->text(2);
    if (!ZarnBaseXML::isSingleFileName(imageDir))
        return warn(tr("该设备库没有有效的图片文件夹，无法添加图片。"));
    const QString svgRoot = QDir::current().absoluteFilePath(QStringLiteral("SVG"));
    const QString folder = QDir(svgRoot).filePath(imageDir);
    // Catches names that lead out of the SVG folder or back to it: SVG/.. cleans to the parent and
    // fails the prefix test.
    if (!isInside(folder, svgRoot))
        return warn(tr("该设备库没有有效的图片文件夹，无法添加图片。"));

    const QStringList files = UiNotify::openFileNames(this, tr("Image file"), QCoreApplication::applicationDirPath(),
                                                      QStringLiteral("(*)"));
    if (files.isEmpty())
        return;
    int copied = 0;
    QStringList failed;
    for (const QString &file : files) {
        const QString name = QFileInfo(QDir::fromNativeSeparators(file)).fileName();
        const QString target = QDir(folder).filePath(name);
        // The tests run left to right, so nothing is copied under a refused name. A failure is
        // noted and the loop goes on with the next file.
        if (ZarnBaseXML::isSingleFileName(name) && isInside(target, folder) && copyFileReplacing(file, target, folder))
            ++copied;
        else
            failed << (name.isEmpty() ? file : name);
    }
    if (failed.isEmpty())
        UiNotify::about(nullptr, tr("提示"), tr("      图片添加完成！    "));
    else
        warn(tr("图片添加未全部完成：已复制 %1 个，失败 %2 个。").arg(copied).arg(failed.size())
             + QLatin1Char('\n') + failed.join(QLatin1Char('\n')));
}

bool XMLConfig::copyFileReplacing(const QString &source, const QString &target, const QString &folder)
{
    const QFileInfo from(source);
    if (!from.exists() || !from.isFile())
        return false;
    const QFileInfo to(target);
    // Has to come before any writing: the file is already in place, and copying it onto itself
    // would gain nothing.
    if (to.exists() && to.canonicalFilePath() == from.canonicalFilePath())
        return true;
    if (!QDir().mkpath(folder) || !isInside(target, folder))
        return false;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        // A file of 150,000 bytes arrives as 65,536, 65,536 and 18,928 bytes, then a read of 0
        // ends the loop. A negative count is a read error and drops the temporary file.
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    return out.commit();
}
