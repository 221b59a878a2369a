#pragma once

#include <QStringList>

#include <cstdio>

// corvana-cli: the statistics commands without windows. Returns the process exit status:
// 0 success, 1 failure (one line on err), 2 usage error, 3 counts stored but the summary of
// process not written.
int RunCli(const QStringList& args, std::FILE* out, std::FILE* err);
