/*
 * Takes the place of the program's dialogs during a test: each request is appended to a list and
 * answered without anything being shown. A test queues its answers first, runs the code, then
 * inspects the recorded calls.
 */
#pragma once
#include "widgets/UiNotify.h"

#include <QDialog>
#include <QList>
#include <QQueue>
#include <QString>

#include <functional>

// Stands in front of every modal box for the lifetime of a test object: records what the program
// would have shown and answers with what the test queued (or a neutral default).
class NotifyRecorder : public UiNotify::Handler
{
public:
    struct Call
    {
        QString kind; // message, about, question, exec, open, save, dir
        QString title;
        QString text;
        bool success = false;
        int minWidth = 0;
    };

    // Use one recorder at a time. A second one replaces the first, and destroying it leaves no
    // handler instead of restoring the earlier one.
    NotifyRecorder() { UiNotify::setHandler(this); }
    ~NotifyRecorder() override { UiNotify::setHandler(nullptr); }

    QList<Call> calls;
    QQueue<QMessageBox::StandardButton> questionAnswers;
    // Open, save and directory requests share this queue, so answers must be queued in the order
    // the program asks.
    QQueue<QString> fileAnswers;
    // Decides what a modal dialog returns; by default it is rejected unseen.
    std::function<int(QDialog *)> onExec;

    // An empty kind selects every call. Dialog and file requests contribute empty strings, because
    // their caption is kept in title.
    QStringList texts(const QString &kind = QString()) const
    {
        QStringList out;
        for (const Call &c : calls)
            if (kind.isEmpty() || c.kind == kind)
                out << c.text;
        return out;
    }
    // Queued answers and onExec survive a clear.
    void clear() { calls.clear(); }

    void message(QWidget *, const QString &title, const QString &text, bool success,
                 int minWidth) override
    {
        calls.append({QStringLiteral("message"), title, text, success, minWidth});
    }
    void about(QWidget *, const QString &title, const QString &text) override
    {
        calls.append({QStringLiteral("about"), title, text, false, 0});
    }
    QMessageBox::StandardButton question(QWidget *, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        calls.append({QStringLiteral("question"), title, text, false, 0});
        if (!questionAnswers.isEmpty())
            return questionAnswers.dequeue();
        // A caller that names no default gets No. A queued answer is returned as it is, without
        // checking that the button was offered.
        return defaultButton == QMessageBox::NoButton ? QMessageBox::No : defaultButton;
    }
    // The dialog must not be null, as its title is read. onExec receives the live dialog and may
    // operate it before returning a result.
    int exec(QDialog *dialog) override
    {
        calls.append({QStringLiteral("exec"), dialog->windowTitle(), QString(), false, 0});
        return onExec ? onExec(dialog) : int(QDialog::Rejected);
    }
    QString openFileName(QWidget *, const QString &caption, const QString &, const QString &) override
    {
        return file(QStringLiteral("open"), caption);
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &, const QString &) override
    {
        return file(QStringLiteral("save"), caption);
    }
    QString existingDirectory(QWidget *, const QString &caption, const QString &) override
    {
        return file(QStringLiteral("dir"), caption);
    }

private:
    QString file(const QString &kind, const QString &caption)
    {
        calls.append({kind, caption, QString(), false, 0});
        // With nothing queued the result is an empty name, just as when a user cancels a Qt file
        // dialog.
        return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
    }
};
