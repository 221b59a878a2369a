#pragma once
#include "ground/Shared.h"
