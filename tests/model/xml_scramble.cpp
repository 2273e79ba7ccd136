// vozavud_xml_scramble <plain.xml> <scrambled.xml>: copies a plain description file and rewrites the
// copy in the program's scrambled form.
#include "model/XmlDecoding.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vozavud_xml_scramble <plain.xml> <scrambled.xml>\n");
        return 2;
    }
    QFile::remove(args.at(2));
    if (!QFile::copy(args.at(1), args.at(2))) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(args.at(1)));
        return 1;
    }
    XmlDecoding encoder;
    if (!encoder.encryptionXml(args.at(2))) {
        std::fprintf(stderr, "cannot scramble %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
