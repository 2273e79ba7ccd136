#pragma once
#include <QString>
#include <QStringList>

// What one outcome message of an adapter (its error channel) shows the user: the status header,
// a line of the tab's message list, an auto-closing box and the loading overlay. Pure, so the
// whole table can be checked without windows; the session controller carries it out.
struct UserMessage
{
    enum Header {
        HeaderUnchanged,
        HeaderGreyDefault, // grey, with a default-built status
        HeaderGreyZero,    // grey, with every field zero
        HeaderForceOff,    // the forced colour off
    };
    enum Overlay { OverlayUntouched, OverlayHide, OverlayShow };

    Header header = HeaderUnchanged;
    Overlay overlay = OverlayHide;
    int lineKind = -1; // -1 no line; else 0 None, 1 Error, 2 Waring, 3 Inform
    QString lineText;
    QString boxTitle; // empty: no box
    QString boxText;
    bool boxSuccess = false;
    int boxWidth = 0;
    int boxTimeoutMs = 10000;
    bool changeConfig = false; // the configuration may have changed

    bool hasBox() const { return !boxTitle.isEmpty(); }
    bool hasLine() const { return lineKind >= 0; }
};

namespace AdapterMessages {
// The effective transport code: a communication fault reported with success carries its code in
// the error byte.
int effectiveCode(int type, quint8 err, int status);
UserMessage userMessage(int type, quint8 err, int sid, int status);
// text followed by at most eight failure lines, then how many were left out.
QString withFailures(QString text, const QStringList &failures, bool spaced);
} // namespace AdapterMessages
