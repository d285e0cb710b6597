#pragma once
// Stand-in for the platform's file facilities: errors, value types, file
// handles, directory walks, and change reporting over inotify (one watcher
// thread for the process).
#include "DirectoryEnumerator.h"
#include "FileErrors.h"
#include "FileHandle.h"
#include "FileSystemEventStream.h"
#include "FileTypes.h"
#include "FolderEventSource.h"
#include "InotifyWatcher.h"
