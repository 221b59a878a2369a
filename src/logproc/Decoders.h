#pragma once

#include "logproc/LogStream.h"

#include <memory>

// A decoder for one compressed format, reading the compressed bytes from input. Concatenated
// streams (as `cat a.gz b.gz` makes) are read one after the other, as the formats' own tools do.
std::unique_ptr<LogStream> MakeFormatDecoder(LogFormat format, std::unique_ptr<LogStream> input,
                                             const QString& name);
