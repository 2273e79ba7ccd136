#pragma once
#include <QObject>

// The program's version as the installer writes it into ./config.ini.
class SetConfig : public QObject
{
    Q_OBJECT
public:
    // Key "version": major in bits 24..31, minor in 16..23, build in 0..15; 0 when absent or not
    // a number.
    static quint32 getVersion();
};
