// The counters that decide whether the driver's module may be unloaded: live driver objects and server locks.
#pragma once

#include <windows.h>

namespace tessel::asio
{

// One per live ComUnknownBase (driver object); the class factory is not counted.
void CountActiveObject();
void UncountActiveObject();
LONG ActiveObjectCount();

// Threads of the module that are running: the module must not be unloaded under them.
void CountModuleThread();
void UncountModuleThread();
LONG ModuleThreadCount();

// AsioClassFactory::LockServer.
void AddServerLock(bool lock);
LONG ServerLockCount();

} // namespace tessel::asio
