#pragma once
#include "logproc/Engine.h"
