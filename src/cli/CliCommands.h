#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <vector>

class QCommandLineParser;

struct CliContext {
    QString dbName;  // as the user wrote it, for messages
    QString dbPath;  // the same file as an absolute name, so nothing reads it as anything else
    std::FILE* out;
    std::FILE* err;
    bool outIsTerminal = false;
    // The command's arguments read as log lines are, for those that name what a log holds;
    // nullptr: as parsed.
    const QCommandLineParser* asLogText = nullptr;
};

// One command: its word, its help and its own options and arguments on top of the global ones.
struct CliCommand {
    const char* name;
    const char* synopsis;  // what follows the command word in the usage line
    const char* summary;   // one line for the command list
    void (*define)(QCommandLineParser& parser);
    int (*run)(CliContext& context, const QCommandLineParser& parser);
};

const std::vector<CliCommand>& CliCommandTable();

// One line on standard error; exit status 1 for failures, 2 for usage errors.
int Fail(const CliContext& context, const QString& message);
int UsageError(const CliContext& context, const QString& message);
void Print(std::FILE* stream, const QString& text);

// Refuses a database that is not there, saying how to make one.
bool RequireDatabase(const CliContext& context, QString* error);

void DefineInit(QCommandLineParser& parser);
void DefineProcess(QCommandLineParser& parser);
void DefineReport(QCommandLineParser& parser);
void DefineActivity(QCommandLineParser& parser);
void DefineHistory(QCommandLineParser& parser);
void DefineRestart(QCommandLineParser& parser);
void DefineHtml(QCommandLineParser& parser);
int CmdInit(CliContext& context, const QCommandLineParser& parser);
int CmdProcess(CliContext& context, const QCommandLineParser& parser);
int CmdReport(CliContext& context, const QCommandLineParser& parser);
int CmdActivity(CliContext& context, const QCommandLineParser& parser);
int CmdHistory(CliContext& context, const QCommandLineParser& parser);
int CmdRestart(CliContext& context, const QCommandLineParser& parser);
int CmdHtml(CliContext& context, const QCommandLineParser& parser);
