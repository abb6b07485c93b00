#include "RemoteControlPort.h"
