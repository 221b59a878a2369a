#include "logproc/Engine.h"
#include <QWidget>
