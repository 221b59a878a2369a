/*
 * Records each request the commands make of a UI port and answers it from queues the test fills
 * beforehand. ScriptedPort derives from whichever port type it is given, so FakePort (on UiPort)
 * and the window tests' port share the same recording and answering. Messages, dialog requests,
 * beeps and busy-pointer changes land in public fields for the test to inspect. Message and file
 * answers are taken front first, so they must be queued in the order the code under test asks.
 * Printing renders into a PDF file at 300 dpi instead of a printer.
 */
#pragma once

#include "ground/UiPort.h"

#include <QPdfWriter>
#include <QStringList>

#include <deque>
#include <vector>

// One recorded message box request, with its arguments kept as given.
struct ShownMessage {
    QString text;
    MsgStyle style;
    QString title;
};

// A port that records what the commands ask of the windowing system and answers from a script.
template <class Base>
class ScriptedPort : public Base {
public:
    std::vector<ShownMessage> messages;
    std::deque<MsgAnswer> answers;  // for message boxes; Ok (or Cancel for questions) when empty
    std::vector<FileDialogRequest> openRequests;
    std::vector<FileDialogRequest> saveRequests;
    QStringList openAnswers;  // a null string, or none left, is a cancel
    QStringList saveAnswers;
    int beeps = 0;
    bool busy = false;
    QStringList busyHistory;
    int printers = 0;
    QString pdfPath;  // where a print job goes; empty: printing fails
    QStringList printedJobs;

    MsgAnswer message(const QString& text, MsgStyle style, const QString& title) override {
        messages.push_back({text, style, title});
        // With nothing scripted, a YesNoCancel question is declined with Cancel and every other
        // style gets Ok, so a test that scripts nothing never confirms a question.
        if (answers.empty())
            return style == MsgStyle::YesNoCancel ? MsgAnswer::Cancel : MsgAnswer::Ok;
        const MsgAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> openFileName(const FileDialogRequest& request) override {
        openRequests.push_back(request);
        return next(openAnswers);
    }
    std::optional<QString> saveFileName(const FileDialogRequest& request) override {
        saveRequests.push_back(request);
        return next(saveAnswers);
    }
    void beep() override { ++beeps; }
    void setBusyPointer(bool on) override {
        busy = on;
        // Every change is kept in order, so a test can check that busy was later switched back to
        // default, not just the final state.
        busyHistory << (on ? QStringLiteral("busy") : QStringLiteral("default"));
    }
    int printerCount() override { return printers; }
    bool print(const QString& jobName, const UiPort::PageRenderer& render,
               QString* error) override {
        // Without pdfPath the job fails before render runs and its name is not added to
        // printedJobs; otherwise the result is whatever render returns for the writer.
        if (pdfPath.isEmpty()) {
            *error = QStringLiteral("the test printer is out of order");
            return false;
        }
        QPdfWriter writer(pdfPath);
        writer.setResolution(300);
        printedJobs << jobName;
        return render(writer, error);
    }

private:
    // An empty queue yields a null QString, which turns into nullopt just as a queued null does;
    // an empty but non-null string still comes back as a chosen name.
    static std::optional<QString> next(QStringList& queue) {
        const QString answer = queue.isEmpty() ? QString() : queue.takeFirst();
        if (answer.isNull())
            return std::nullopt;
        return answer;
    }
};

using FakePort = ScriptedPort<UiPort>;
