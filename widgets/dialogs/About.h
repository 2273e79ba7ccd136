#pragma once
#include <QDialog>
#include <QString>

namespace Ui {
class About;
}

class About : public QDialog
{
    Q_OBJECT
public:
    explicit About(QWidget *parent = nullptr);
    ~About() override;

    // Fills the logo and the version line from ./config.ini.
    void showVersion();
    // "major.minor.build" with the build at least two digits.
    static QString versionText(quint32 version);

private:
    Ui::About *ui;
};
