#include "logproc/Engine.h"
#include "store/StatsDb.h"
