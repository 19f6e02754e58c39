// The journal of a patch beside its SWP file (level/journal.h), as a file:
// where it lies, reading it whole, and whether a reader of the level must
// stay away from the file because a run was cut off while it wrote into it.
#pragma once

#include "files/file_facts.h"
#include "files/paths.h"
#include "level/journal.h"
#include "level_open/level_open.h"
#include "program/failure.h"

#include <cstdint>

// The path of the journal of the writes into the SWP file at path: its own
// path and ".journal" (NAME-130.swp.journal: never a name, nor a Windows
// short name, that ends in .swp, which the game's swap-space quota deletes).
HostPath journalPathOf(const HostPath& swapPath);

enum class JournalRead {
    none,      // nothing at the path, or nothing that can be opened for reading
    whole,     // a whole journal, in journal
    notWhole,  // something else: cut short, changed, or too large to be one of this file
};

// Reads the journal at path, for a SWP file of swapSize bytes: a journal of
// such a file is never larger than its header, a span header for each of
// its bytes and the bytes themselves, so nothing larger is read.
JournalRead readJournalFile(const HostPath& path, std::uint64_t swapSize, Journal& journal);

// True when the journal is of the file of that identity and size.
bool journalOf(const Journal& journal, const FileIdentity& identity, std::uint64_t size);

// True when the SWP file at path has a cut-off run's journal beside it: a
// whole journal of that file, and no run holding the file's lock (a live
// run's journal lies beside the file while it writes).
bool hasCutOffJournal(const HostPath& swapPath);

// Refuses a level whose SWP file has a cut-off run's journal beside it, for
// the programs that only read it: its blocks may be half written. The
// failure names the command that rolls the run back.
bool checkNoCutOffRun(const Level& level, Failure& failure);
