#pragma once
// The values in which the system speaks about changes of a text file: a
// proposed change of one file (`FileChange`), one line of a line diff
// (`LineChange`), a range of an editor buffer (`TextRange`), the kind of a
// change (`DiffContentType`) and one run of a character diff
// (`CharacterLevelChange`), with their JSON forms. No logic beyond them.
#include "CharacterLevelChange.h"
#include "DiffContentType.h"
#include "FileChange.h"
#include "LineChange.h"
#include "TextRange.h"
