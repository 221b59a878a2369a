#pragma once

#include <QStringList>

#include <cstdio>

// corvana-cli: the statistics commands without windows. Returns the process exit status:
// 0 success, 1 failure (one line on err), 2 usage error, 3 counts stored but the summary of
// process not written.
// asLogText, when given, holds the same arguments read as a log's lines are (UTF-8 when valid,
// Latin-1 otherwise), for the arguments that name what a log holds (an address, a domain);
// file names keep the toolkit's reading of args.
int RunCli(const QStringList& args, std::FILE* out, std::FILE* err,
           const QStringList& asLogText = {});
