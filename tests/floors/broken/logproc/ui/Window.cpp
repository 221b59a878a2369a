#include <QWidget>
#include "logproc/Engine.h"
