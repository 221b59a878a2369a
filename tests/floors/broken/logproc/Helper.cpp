#include "logproc/Engine.h"
#include "logproc/ui/Panel.h"
