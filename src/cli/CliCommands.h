#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <vector>

struct CliContext {
    QString dbPath;
    std::FILE* out;
    std::FILE* err;
};

struct CliCommand {
    const char* name;
    int (*run)(CliContext& context, QStringList args);
};

const std::vector<CliCommand>& CliCommandTable();

// One line on standard error; exit status 1 for failures, 2 for usage errors.
int Fail(const CliContext& context, const QString& message);
int UsageError(const CliContext& context, const QString& message);
void Print(std::FILE* stream, const QString& text);

int CmdInit(CliContext& context, QStringList args);
int CmdProcess(CliContext& context, QStringList args);
int CmdReport(CliContext& context, QStringList args);
int CmdActivity(CliContext& context, QStringList args);
int CmdRestart(CliContext& context, QStringList args);
