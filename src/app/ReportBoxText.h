#pragma once

#include <QCoreApplication>
#include <QString>

#include <utility>
#include <vector>

// The text behind the main window's report box. A line of megabytes (one long address) would
// take the box's text layout minutes, so the box shows such a line shortened, with a visible
// mark, while Save and Print still get the report whole: unedited, the box stands for the full
// text; edited, its text counts, with every shortened line the user left as it was given back
// whole. A shortened line the user changed is taken as it now reads.
// An address can hold characters that the box would take for a line end (a lone CR or LF, the
// paragraph separator, the marks it keeps for frames): the box shows stand-ins for them (their
// control pictures where there are such), and gives them back, also
// after an edit, so that a line end in the saved report is always one the report put there.
class ReportBoxText {
    Q_DECLARE_TR_FUNCTIONS(ReportBoxText)

public:
    // Longer lines are shortened to their start, the mark and their end (the count).
    static constexpr qsizetype kLineCap = 1000;

    // Takes a report (lines joined by CR LF) and gives the text to show (lines joined by LF).
    QString show(const QString& report);
    // Remembers what the box reads back after show(), to tell an edit from none.
    void shown(const QString& boxText) { m_boxText = boxText; }
    // The report's text (CR LF) for what the box holds now.
    QString report(const QString& boxText) const;

private:
    struct StandIn {
        QChar original;
        QString shown;  // one character, of one or two UTF-16 units
    };
    QString shortened(const QString& line) const;
    void chooseStandIns(const QStringList& lines);

    QString m_report;
    QString m_boxText;
    std::vector<std::pair<QString, QString>> m_long;  // each shortened line and the line whole
    std::vector<StandIn> m_standIns;  // those in use: the report holds the one and not the other
};
