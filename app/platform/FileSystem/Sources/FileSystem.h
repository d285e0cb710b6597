#pragma once
// Stand-in for the platform's file facilities: errors, value types, file
// descriptors and handles, whole-file reads and replaces, directory walks, and
// change reporting over inotify (one watcher thread for the process).
#include "DirectoryEnumerator.h"
#include "FileDescriptor.h"
#include "FileErrors.h"
#include "FileHandle.h"
#include "FileSystemEventStream.h"
#include "FileTypes.h"
#include "FolderEventSource.h"
#include "InotifyWatcher.h"
#include "WholeFile.h"
