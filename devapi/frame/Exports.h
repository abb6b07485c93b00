#pragma once
// Marks the factories: the only symbols a device library exports. (The libraries need no
// application object: the socket start-up it ran has no counterpart here.)
#define DEVAPI_EXPORT extern "C" __attribute__((visibility("default")))
